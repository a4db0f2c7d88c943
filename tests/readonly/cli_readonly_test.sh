#!/bin/sh
# Runs each line of COMMANDS as mendora-cli arguments under the read-only guard, with every
# test medium in FIXTURES named to the guard (the words COMMANDS' header lists replaced). Fails when the guard did not load or reported
# a writing call. A command's own exit status does not matter here.
# usage: cli_readonly_test.sh GUARD CLI FIXTURES COMMANDS WORKDIR
set -eu
guard=$1 cli=$2 fixtures=$3 commands=$4 work=$5
rm -rf "$work"
mkdir -p "$work"

# Disk images, raw or in a container format, with every segment, piece and backing file.
media=$(find "$fixtures" -type f \( -name '*.img' -o -name '*.iso' -o -name '*.vmdk' -o -name '*.vhd' \
  -o -name '*.vhdx' -o -name '*.qcow2' -o -name '*.E[0-9][0-9]' -o -name '*.00[0-9]' -o -name '*.dmg' \) | sort | tr '\n' ' ')
[ -n "$media" ] || { echo "no test media in $fixtures; was fixtures.generate run?" >&2; exit 1; }
MENDORA_GUARD_MEDIA=$(echo $media | tr ' ' ':')
export MENDORA_GUARD_MEDIA

failed=0 ran=0
set -f
while IFS= read -r line; do
  case $line in '#'* | '') continue ;; esac
  ran=$((ran + 1))
  report=$work/report.$ran
  # shellcheck disable=SC2086
  set -- $line
  args=""
  for word in "$@"; do
    case $word in
      "{media}") args="$args $media" ;;
      "{out}") args="$args $work/out-file.$ran" ;;
      "{dir}") mkdir -p "$work/out-dir.$ran" && args="$args $work/out-dir.$ran" ;;
      @*) args="$args $fixtures/${word#@}" ;;
      *) args="$args $word" ;;
    esac
  done
  # shellcheck disable=SC2086
  MENDORA_GUARD_REPORT=$report LD_PRELOAD=$guard "$cli" $args > "$work/out.$ran" 2>&1 || true
  if [ ! -f "$report" ]; then
    echo "FAIL: the guard did not load for: mendora-cli $line" >&2
    failed=$((failed + 1))
  elif [ -s "$report" ]; then
    echo "FAIL: mendora-cli $line wrote to a medium:" >&2
    cat "$report" >&2
    failed=$((failed + 1))
  else
    echo "ok: mendora-cli $line"
  fi
done < "$commands"
[ "$ran" -gt 0 ] || { echo "no command in $commands" >&2; exit 1; }
[ "$failed" -eq 0 ]
