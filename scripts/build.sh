#!/bin/sh
# Configures and builds the project in build/ (or $MENDORA_BUILD_DIR), after installing its
# packages. Extra arguments go to CMake's configure step.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${MENDORA_BUILD_DIR:-$top/build}
jobs=${MENDORA_JOBS:-2}
gen=""
command -v ninja >/dev/null 2>&1 && gen="-G Ninja"
if [ ! -f "$build/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086
  cmake -S "$top" -B "$build" $gen "$@"
elif [ $# -gt 0 ]; then
  cmake -S "$top" -B "$build" "$@"
fi
# MENDORA_BUILD_TARGETS limits the build to these targets (all of them by default).
# shellcheck disable=SC2086
cmake --build "$build" --parallel "$jobs" ${MENDORA_BUILD_TARGETS:+--target $MENDORA_BUILD_TARGETS}
