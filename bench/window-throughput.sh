#!/bin/sh
# Times opening a volume window on the 150,000-file HFS Plus volume of make-catalog-media.sh
# (until its folder tree and first folder's listing are painted) and listing a folder of
# 10,000 files (make-window-media.sh) against mendora-cli analyse of the 150,000-file volume in
# the same run: best of five alternating rounds, offscreen, all from the page cache.
# usage: window-throughput.sh MENDORA_CLI WINDOW_BENCH WORKDIR
set -eu
cli=${1:?usage: window-throughput.sh MENDORA_CLI WINDOW_BENCH WORKDIR}
bench=${2:?usage: window-throughput.sh MENDORA_CLI WINDOW_BENCH WORKDIR}
work=${3:?usage: window-throughput.sh MENDORA_CLI WINDOW_BENCH WORKDIR}
"$(dirname "$0")/make-catalog-media.sh" "$work"
"$(dirname "$0")/make-window-media.sh" "$work"
catalog=$work/catalog-150k.iso
folder=$work/folder-10k.iso
cat "$catalog" "$folder" > /dev/null  # into the page cache
export QT_QPA_PLATFORM=offscreen
now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
cli_s= open_s= list_s= rows=0
for round in 1 2 3 4 5; do
  t0=$(now)
  "$cli" analyse "$catalog" --partition '#0' > /dev/null 2>&1
  t1=$(now)
  cli_s=$(best "$cli_s" "$(echo "$t1 - $t0" | bc -l)")
  set -- $("$bench" "$catalog" "$folder" many 2> /dev/null)
  open_s=$(best "$open_s" "$2")
  list_s=$(best "$list_s" "$4")
  rows=$6
done
ratio() { echo "$1 / $2" | bc -l | cut -c1-5; }
echo "mendora-cli analyse (150,000 files): ${cli_s}s"
echo "volume window open: ${open_s}s, $(ratio "$open_s" "$cli_s") x the analysis (goal <= 2)"
echo "folder of $rows files listed: ${list_s}s, $(ratio "$list_s" "$cli_s") x the analysis (goal < 0.2)"
