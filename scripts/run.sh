#!/bin/sh
# Installs what is needed, builds, and runs the program.
#   run.sh [IMAGE...]       the desktop program mendora, opening the image files as media; with
#                           no display (DISPLAY and WAYLAND_DISPLAY unset) mendora-cli devices
#   run.sh COMMAND [ARG...] mendora-cli with these arguments, when the first one is one of its
#                           commands or an option (devices, partitions, analyse, --help ...)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${MENDORA_BUILD_DIR:-$top/build}/bin
MENDORA_BUILD_TARGETS=mendora-cli "$top/scripts/build.sh" >&2

# The commands mendora-cli lists in its help.
is_cli_command() {
  "$bin/mendora-cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 { print $1 }' |
    grep -qx -- "$1"
}

if [ $# -gt 0 ]; then
  case $1 in
    -*) exec "$bin/mendora-cli" "$@" ;;
  esac
  if is_cli_command "$1"; then exec "$bin/mendora-cli" "$@"; fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): running mendora-cli devices instead" >&2
  exec "$bin/mendora-cli" devices
fi
MENDORA_BUILD_TARGETS="mendora mendora-cli Quillet" "$top/scripts/build.sh" >&2
exec "$bin/mendora" "$@"
