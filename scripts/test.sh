#!/bin/sh
# Installs what is needed, builds (warnings as errors), generates the real-tool fixtures and runs
# every test.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --tests
"$top/scripts/build.sh" -DMENDORA_WERROR=ON
build=${MENDORA_BUILD_DIR:-$top/build}
ctest --test-dir "$build" --output-on-failure --parallel "${MENDORA_JOBS:-2}"
