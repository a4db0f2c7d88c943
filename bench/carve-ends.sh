#!/bin/sh
# The file-type scan with every type and the ends found from each file's structure:
#   - false hits per GiB of random bytes, per type, over 1 GiB of AES-CTR output;
#   - carve --types all (ends from the structure) and carve --types all --plain-sizes (the size
#     rule alone) over a 1 GiB image of random bytes with real files every 16 MiB, against
#     `cat IMAGE > /dev/null` in the same run, all from the page cache, with peak memory.
# usage: carve-ends.sh MENDORA_CLI WORKDIR
set -eu
cli=${1:?usage: carve-ends.sh MENDORA_CLI WORKDIR}
work=${2:?usage: carve-ends.sh MENDORA_CLI WORKDIR}
mkdir -p "$work"
gib=1073741824
random=$work/random-1g.img
files=$work/files-1g.img
samples=/usr/share/forensics-samples/original-files
filler() { head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K "$2" -iv 0 2>/dev/null; }
if [ ! -f "$random" ] || [ "$(stat -c %s "$random")" -ne $gib ]; then
  filler $gib 00112233445566778899aabbccddeeff > "$random"
fi
if [ ! -f "$files" ] || [ "$(stat -c %s "$files")" -ne $gib ]; then
  filler $gib ffeeddccbbaa99887766554433221100 > "$files"
  i=0
  for f in $(find "$samples" -type f | sort); do
    dd if="$f" of="$files" bs=1M seek=$((i * 16 + 1)) conv=notrunc status=none
    i=$((i + 1))
  done
fi

echo "false hits in 1 GiB of random bytes, per type:"
"$cli" carve "$random" --types all --json 2>/dev/null |
  python3 -c 'import json, sys, collections
hits = json.load(sys.stdin)["media"][0]["hits"]
counts = collections.Counter(h["typeName"] for h in hits)
for name, n in sorted(counts.items()): print(f"  {name}: {n}")
print(f"  all types: {len(hits)}")'

now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
cat_s= ends_s= rule_s= ends_peak=0 rule_peak=0
for round in 1 2 3; do
  t0=$(now); cat "$files" > /dev/null; t1=$(now)
  cat_s=$(best "$cat_s" "$(echo "$t1 - $t0" | bc -l)")
  set -- $( /usr/bin/time -f '%e %M' "$cli" carve "$files" --types all 2>&1 > /dev/null | tail -n 1 )
  ends_s=$(best "$ends_s" "$1")
  [ "$2" -gt "$ends_peak" ] && ends_peak=$2
  set -- $( /usr/bin/time -f '%e %M' "$cli" carve "$files" --types all --plain-sizes 2>&1 > /dev/null | tail -n 1 )
  rule_s=$(best "$rule_s" "$1")
  [ "$2" -gt "$rule_peak" ] && rule_peak=$2
done
ratio() { echo "$cat_s / $1" | bc -l | cut -c1-5; }
echo "cat: ${cat_s}s ($(echo "1024 / $cat_s" | bc -l | cut -c1-6) MiB/s)"
echo "carve --types all: ${ends_s}s, ratio to cat $(ratio "$ends_s"), peak $((ends_peak / 1024)) MiB"
echo "carve --types all --plain-sizes: ${rule_s}s, ratio to cat $(ratio "$rule_s"), peak $((rule_peak / 1024)) MiB"
