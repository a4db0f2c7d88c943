#!/bin/sh
# Makes real Office documents with LibreOffice (headless) into OUTDIR under neutral names,
# with a manifest "NAME TYPE" of the format each was written in. document-late.docx's package
# begins with a large metadata part, so its first "word/" entry lies far into the file.
# Made again only when this script changed.
set -eu
out=${1:?usage: make-documents.sh OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../fixtures/steps.sh"
stamp="$out/.documents.stamp"
sum=$(cat "$here/make-documents.sh" "$here/../fixtures/steps.sh" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ] && [ -f "$out/manifest" ]; then
  exit 0
fi
command -v soffice >/dev/null || { echo "make-documents: soffice (LibreOffice) is missing" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out/src" "$out/converted"

ns='xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2"'

cat > "$out/src/document.fodt" <<DOC
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:p>Carved text document</text:p></office:text></office:body>
</office:document>
DOC

# A description of 3000 characters that compress badly pushes the body parts back.
description=$(od -An -vtx1 -N1500 /dev/urandom | tr -d ' \n')
cat > "$out/src/document-late.fodt" <<DOC
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:mimetype="application/vnd.oasis.opendocument.text">
<office:meta><dc:title>Late body</dc:title><dc:description>$description</dc:description></office:meta>
<office:body><office:text><text:p>Text whose package starts with its metadata</text:p></office:text></office:body>
</office:document>
DOC

cat > "$out/src/sheet.fods" <<DOC
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:table-row>
<table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell>
</table:table-row></table:table></office:spreadsheet></office:body>
</office:document>
DOC

cat > "$out/src/slides.fodp" <<DOC
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation><draw:page draw:name="page1">
<draw:frame svg:x="2cm" svg:y="2cm" svg:width="12cm" svg:height="3cm"><draw:text-box>
<text:p>Carved slide</text:p></draw:text-box></draw:frame></draw:page></office:presentation></office:body>
</office:document>
DOC

office_convert doc "$out/converted" "$out/src/document.fodt"
office_convert docx "$out/converted" "$out/src/document.fodt"
office_convert docx "$out/converted" "$out/src/document-late.fodt"
office_convert xls "$out/converted" "$out/src/sheet.fods"
office_convert xlsx "$out/converted" "$out/src/sheet.fods"
office_convert ppt "$out/converted" "$out/src/slides.fodp"
office_convert pptx "$out/converted" "$out/src/slides.fodp"

n=0
: > "$out/manifest.tmp"
for made in document.doc document.docx document-late.docx sheet.xls sheet.xlsx slides.ppt slides.pptx; do
  n=$((n + 1))
  mv "$out/converted/$made" "$out/file$n.mnd"
  echo "file$n.mnd ${made#*.} ${made%.*}" >> "$out/manifest.tmp"
done
rm -rf "$out/src" "$out/converted"
mv "$out/manifest.tmp" "$out/manifest"
echo "$sum" > "$stamp"
