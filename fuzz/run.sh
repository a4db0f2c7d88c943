#!/bin/sh
# Runs every fuzz target of a MENDORA_FUZZ build for SECONDS each, one after the other, with
# the resource bounds of every run: -rss_limit_mb=2048 -timeout=10. Each target starts from
# its seeds (fuzz/corpus/NAME) and regression inputs (tests/fuzz/NAME); what it adds goes to
# BUILD/fuzz/runs/NAME, a finding to BUILD/fuzz/runs/NAME-findings/. Exit status 1 when any
# target found something. BUILD is $MENDORA_FUZZ_BUILD_DIR, else build-sanitize/.
# usage: fuzz/run.sh SECONDS [EXTRA LIBFUZZER FLAGS...]
set -eu
seconds=${1:?usage: fuzz/run.sh SECONDS [LIBFUZZER FLAGS...]}
shift
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MENDORA_FUZZ_BUILD_DIR:-$top/build-sanitize}
list=$build/fuzz/targets
[ -s "$list" ] || { echo "fuzz: no targets in $list; configure with -DMENDORA_FUZZ=ON" >&2; exit 1; }

found=0
for name in $(cat "$list"); do
  work=$build/fuzz/runs/$name
  findings=$build/fuzz/runs/$name-findings/
  mkdir -p "$work" "$findings"
  inputs="$top/fuzz/corpus/$name"
  [ -d "$top/tests/fuzz/$name" ] && inputs="$inputs $top/tests/fuzz/$name"
  log=$build/fuzz/runs/$name.log
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "fuzz: $name: $build/fuzz/fuzz_$name is not built" >&2
    found=1
    continue
  fi
  status=0
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$name" -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$findings" "$@" "$work" $inputs > "$log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1, ft \2/p')
  if [ "$status" -ne 0 ]; then
    found=1
    echo "fuzz: $name: FINDING after ${runs:-?} runs (exit status $status); input in $findings, log $log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|ALARM)|^ +#[0-9]+ ' "$log" | head -n 30 >&2 || true
  else
    echo "fuzz: $name: ${runs:-?} runs in ${seconds} s, ${cov:-no coverage line}, corpus $(ls "$work" | wc -l) new inputs"
  fi
done
exit "$found"
