#!/bin/sh
# Makes the carving comparison image in OUTDIR/carve-corpus/: real files of many formats, from
# forensics-samples-files and made here by the tools that write them (ImageMagick, LibreOffice,
# zip, sqlite3, sox, lame, flac, tar, gzip), written at sector offsets between random bytes.
# Most files have random bytes on both sides; some touch the file before them, some are
# followed by a file of their own type, and some are cut short (only their first part is
# written, then random bytes). OUTDIR/carve-corpus/ holds
#   corpus.img  the image
#   files/      every file placed, whole, under its manifest name
#   manifest    NAME OFFSET LENGTH FORMAT STATE lines in offset order; STATE is "whole", or
#               "cut" with LENGTH the bytes written
set -eu
out=${1:?usage: make-carve-corpus.sh OUTDIR}/carve-corpus
[ -f "$out/manifest.done" ] && exit 0
rm -rf "$out"
mkdir -p "$out/files" "$out/work"
work=$out/work
samples=/usr/share/forensics-samples/original-files
[ -d "$samples" ] || { echo "make-carve-corpus: forensics-samples-files is missing" >&2; exit 1; }
for tool in convert soffice zip sqlite3 sox lame flac tar gzip openssl; do
  command -v "$tool" > /dev/null || { echo "make-carve-corpus: $tool is missing (scripts/install-deps.sh --tests)" >&2; exit 1; }
done

# --- Files made by their own tools ----------------------------------------------------------
convert -size 320x200 plasma:fractal -seed 7 "$work/plasma.png" 2> /dev/null ||
  convert -size 320x200 gradient:red-blue "$work/plasma.png"
convert "$samples/pic1/debian.png" -background white -flatten "$work/debian-im.jpg"
convert "$work/plasma.png" -quality 80 "$work/plasma.jpg"
convert "$work/plasma.png" "$work/plasma.gif"
convert "$samples/pic1/debian.png" "$work/debian.gif"
convert "$work/plasma.png" "$work/plasma.tif"
convert "$samples/pic1/debian.png" -compress lzw "$work/debian.tif"
convert "$work/plasma.png" "$work/plasma.bmp"
convert "$samples/pic1/debian_logo.png" "BMP3:$work/logo.bmp"
convert "$samples/pic1/debian.png" -resize 50% "$work/debian-small.png"

cat > "$work/letter.fodt" <<'DOC'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:p>A letter to be carved back whole.</text:p><text:p>Its second paragraph.</text:p></office:text></office:body>
</office:document>
DOC
printf 'Item,Count,Price\nApples,3,1.20\nPears,5,0.80\nPlums,12,0.15\n' > "$work/sheet.csv"
office() {  # FORMAT FILE: LibreOffice's conversion, with a profile of its own
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/corpus-office.XXXXXX")
  HOME="$scratch" soffice -env:UserInstallation="file://$scratch/profile" --headless --norestore \
    --convert-to "$1" --outdir "$work" "$2" > /dev/null 2>&1
  rm -rf "$scratch"
}
for f in doc docx odt rtf pdf; do office "$f" "$work/letter.fodt"; done
for f in xlsx ods xls; do office "$f" "$work/sheet.csv"; done

mkdir -p "$work/ziptree/notes"
cp "$work/sheet.csv" "$work/ziptree/notes/"
cp "$work/letter.fodt" "$work/ziptree/"
(cd "$work/ziptree" && zip -q -X -r ../notes.zip . && tar -cf ../notes.tar notes letter.fodt)
gzip -9 -n -c "$work/notes.tar" > "$work/notes.tar.gz"

sqlite3 "$work/shop.sqlite" "CREATE TABLE fruit(name TEXT, count INTEGER);
  INSERT INTO fruit VALUES('apple', 3), ('pear', 5), ('plum', 12);
  CREATE TABLE note(body TEXT); INSERT INTO note VALUES('a small database');"

sox -n -r 22050 -c 1 -b 16 "$work/tone.wav" synth 1.5 sine 440 fade 0 1.5 0.2
sox -n -r 44100 -c 2 "$work/chirp.aiff" synth 1 sine 200-2000
sox -n -r 22050 -c 1 "$work/tone.ogg" synth 2 sine 330
flac -s -f -o "$work/tone.flac" "$work/tone.wav"
lame --quiet -b 64 "$work/tone.wav" "$work/tone.mp3"
lame --quiet -b 96 --add-id3v2 --tt "Chirp" "$samples/audio2/deleted.wav" "$work/chirp.mp3"

# --- The image ------------------------------------------------------------------------------
# NAME SOURCE FORMAT LAYOUT: LAYOUT "gap" (random bytes before it), "touch" (right after the
# file before it, at the next sector), or "cut" (random bytes before it; only its first half
# is written).
cat > "$work/list" <<LIST
photo-1054.jpg $samples/pic1/IMG_1054.JPG jpg gap
photo-wa0002.jpg $samples/pic1/IMG-20191006-WA0002.jpg jpg touch
photo-231612.jpg $samples/pic1/IMG_20200827_231612.jpg jpg gap
logo.jpg $samples/pic1/debian_logo.jpg jpg gap
debian-im.jpg $work/debian-im.jpg jpg gap
plasma.jpg $work/plasma.jpg jpg touch
photo-231153.jpg $samples/pic2/IMG_20200124_231153.jpg jpg cut
logo.png $samples/pic1/debian_logo.png png gap
debian.png $samples/pic1/debian.png png touch
d-debian.png $samples/pic2/d-debian.png png gap
plasma.png $work/plasma.png png gap
debian-small.png $work/debian-small.png png cut
plasma.gif $work/plasma.gif gif gap
debian.gif $work/debian.gif gif touch
plasma.tif $work/plasma.tif tif gap
debian.tif $work/debian.tif tif gap
plasma.bmp $work/plasma.bmp bmp gap
logo.bmp $work/logo.bmp bmp touch
sample.pdf $samples/text1/a-text.pdf pdf gap
d-text.pdf $samples/text2/d-text.pdf pdf gap
letter.pdf $work/letter.pdf pdf touch
sample.docx $samples/text1/a-text.docx docx gap
letter.docx $work/letter.docx docx gap
d-text.docx $samples/text2/d-text.docx docx touch
sheet.xlsx $work/sheet.xlsx xlsx gap
sample.odt $samples/text1/a-text.odt odt gap
letter.odt $work/letter.odt odt touch
sheet.ods $work/sheet.ods ods gap
letter.doc $work/letter.doc doc gap
sheet.xls $work/sheet.xls xls touch
letter.rtf $work/letter.rtf rtf gap
notes.zip $work/notes.zip zip gap
notes.tar.gz $work/notes.tar.gz gz gap
shop.sqlite $work/shop.sqlite sqlite gap
debian.wav $samples/audio1/debian.wav wav gap
tone.wav $work/tone.wav wav touch
chirp.aiff $work/chirp.aiff aiff gap
tone.flac $work/tone.flac flac gap
debian.mp3 $samples/audio1/debian.mp3 mp3 gap
tone.mp3 $work/tone.mp3 mp3 gap
chirp.mp3 $work/chirp.mp3 mp3 touch
debian.ogg $samples/audio1/debian.ogg ogg gap
tone.ogg $work/tone.ogg ogg gap
hello.avi $samples/movie2/movie-hello.avi avi gap
hello.mp4 $samples/movie2/movie-hello.mp4 mp4 gap
phone.mp4 $samples/movie1/VID_20191220_170832.mp4 mp4 touch
hello.mpeg $samples/movie2/movie-hello.mpeg mpeg gap
debian.xcf $samples/pic1/debian.xcf xcf gap
hello.ogv $samples/movie2/movie-hello.ogg ogg cut
LIST

filler() { head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K 2c4e6a8b0d1f3e5a7c9b1d3f5e7a9c0b -iv "$2" 2>/dev/null; }
image=$out/corpus.img
: > "$image"
: > "$out/manifest.tmp"
pos=0
n=0
while read -r name source format layout; do
  [ -s "$source" ] || { echo "make-carve-corpus: $source was not made" >&2; exit 1; }
  n=$((n + 1))
  if [ "$layout" != touch ]; then
    gap=$(( (n * 7 % 23 + 3) * 512 ))
    filler "$gap" "$(printf '%032x' "$n")" >> "$image"
    pos=$((pos + gap))
  fi
  cp "$source" "$out/files/$name"
  length=$(stat -c %s "$source")
  state=whole
  if [ "$layout" = cut ]; then
    length=$((length / 2))
    state=cut
    head -c "$length" "$source" >> "$image"
  else
    cat "$source" >> "$image"
  fi
  echo "$name $pos $length $format $state" >> "$out/manifest.tmp"
  pos=$((pos + length))
  # The rest of the last sector: random bytes.
  pad=$(( (512 - pos % 512) % 512 ))
  if [ "$pad" -gt 0 ]; then
    filler "$pad" "$(printf '%032x' $((n + 5000)))" >> "$image"
    pos=$((pos + pad))
  fi
done < "$work/list"
filler 65536 "$(printf '%032x' 9999)" >> "$image"
mv "$out/manifest.tmp" "$out/manifest"
rm -rf "$work"
touch "$out/manifest.done"
