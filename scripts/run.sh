#!/bin/sh
# Installs what is needed, builds, and runs mendora-cli with the given arguments.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
MENDORA_BUILD_TARGETS=mendora-cli "$top/scripts/build.sh" >&2
exec "${MENDORA_BUILD_DIR:-$top/build}/bin/mendora-cli" "$@"
