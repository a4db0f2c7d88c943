#!/bin/sh
# Carves the comparison image (make-carve-corpus.sh) with mendora-cli carve --out, PhotoRec
# (photorec, run without its menus through /cmd) and foremost in the same run, and prints per
# tool how many of the files placed whole come back byte for byte (a file written by the tool
# with the same SHA-256), in all and per format. Cut files are left out of the count.
# usage: carve-compare.sh MENDORA_CLI WORKDIR
set -eu
cli=${1:?usage: carve-compare.sh MENDORA_CLI WORKDIR}
work=${2:?usage: carve-compare.sh MENDORA_CLI WORKDIR}
here=$(cd "$(dirname "$0")" && pwd)
"$here/make-carve-corpus.sh" "$work"
corpus=$work/carve-corpus
img=$corpus/corpus.img
runs=$work/carve-compare
rm -rf "$runs"
mkdir -p "$runs/mendora" "$runs/photorec" "$runs/foremost-parent"
for tool in photorec foremost; do
  command -v "$tool" > /dev/null || { echo "carve-compare: $tool is missing (apt-get install testdisk foremost)" >&2; exit 1; }
done

"$cli" carve "$img" --types all --out "$runs/mendora" > "$runs/mendora.out" 2> "$runs/mendora.err" ||
  echo "carve-compare: mendora-cli carve exited with $? (see $runs/mendora.err)" >&2
(cd "$runs/photorec" && photorec /log /d "$runs/photorec/recup" /cmd "$img" \
  partition_none,fileopt,everything,enable,search > /dev/null 2>&1) ||
  echo "carve-compare: photorec exited with $?" >&2
foremost -Q -t all -i "$img" -o "$runs/foremost" > /dev/null 2>&1 ||
  echo "carve-compare: foremost exited with $?" >&2

# SUM FILE lines of everything each tool wrote (its own logs left out).
for tool in mendora photorec foremost; do
  dir=$runs/$tool
  find "$dir" -type f ! -name photorec.log ! -name audit.txt -print0 | xargs -0 -r sha256sum > "$runs/$tool.sums"
done
(cd "$corpus/files" && sha256sum *) > "$runs/placed.sums"

awk -v runs="$runs" '
  BEGIN {
    tools[1] = "mendora"; tools[2] = "photorec"; tools[3] = "foremost"
    for (t = 1; t <= 3; t++) {
      f = runs "/" tools[t] ".sums"
      while ((getline line < f) > 0) { split(line, p, " "); got[tools[t], p[1]] = 1; written[tools[t]]++ }
    }
    f = runs "/placed.sums"
    while ((getline line < f) > 0) { split(line, p, " "); sum[p[2]] = p[1] }
  }
  $5 == "whole" {
    format = $4; name = $1
    if (!(format in total)) order[++formats] = format
    total[format]++; all++
    for (t = 1; t <= 3; t++)
      if (got[tools[t], sum[name]]) { back[tools[t], format]++; backAll[tools[t]]++ }
  }
  END {
    printf "%-8s %6s %9s %9s %9s\n", "format", "placed", "mendora", "photorec", "foremost"
    for (i = 1; i <= formats; i++) {
      f = order[i]
      printf "%-8s %6d %9d %9d %9d\n", f, total[f], back["mendora", f], back["photorec", f], back["foremost", f]
    }
    printf "%-8s %6d %9d %9d %9d\n", "all", all, backAll["mendora"], backAll["photorec"], backAll["foremost"]
    printf "%-8s %6s %8.0f%% %8.0f%% %8.0f%%\n", "share", "", 100 * backAll["mendora"] / all,
           100 * backAll["photorec"] / all, 100 * backAll["foremost"] / all
    printf "%-8s %6s %9d %9d %9d\n", "written", "", written["mendora"], written["photorec"], written["foremost"]
  }
' "$corpus/manifest"
