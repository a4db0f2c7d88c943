#!/bin/sh
# Installs what is needed, builds everything with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors, in build-sanitize/ ($MENDORA_SANITIZE_BUILD_DIR),
# runs every test there, then runs each fuzz target of the same build for $MENDORA_FUZZ_SECONDS
# (30) seconds.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --tests
build=${MENDORA_SANITIZE_BUILD_DIR:-$top/build-sanitize}
jobs=${MENDORA_JOBS:-2}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENDORA_FUZZ=ON -DMENDORA_WERROR=ON
fi
cmake --build "$build" --parallel "$jobs"
# Any report ends the program that made it, so a test fails on it.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS UBSAN_OPTIONS
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
MENDORA_FUZZ_BUILD_DIR=$build "$top/fuzz/run.sh" "${MENDORA_FUZZ_SECONDS:-30}"
