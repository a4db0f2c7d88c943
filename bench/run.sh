#!/bin/sh
# Builds the benchmarks, makes their media and runs them. The figures compare each operation
# with a plain read of the same bytes in the same run.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MENDORA_BENCH_BUILD_DIR:-$top/build-bench}
MENDORA_BUILD_DIR=$build "$top/scripts/build.sh" -DMENDORA_BUILD_BENCH=ON -DMENDORA_BUILD_TESTS=OFF
media=${MENDORA_BENCH_MEDIA:-$build/bench-media}
"$top/bench/make-bench-media.sh" "$media"
"$build/bench/device_bench" --benchmark_counters_tabular=true "--media=$media" "$@"
"$top/bench/make-free-space-media.sh" "$media"
"$build/bench/free_space_bench" "--media=$media" "$@"
"$build/bench/raid_bench" --benchmark_counters_tabular=true
"$top/bench/make-catalog-media.sh" "$media"
"$build/bench/catalog_bench" --benchmark_counters_tabular=true "--media=$media" "$@"
"$top/bench/listing-throughput.sh" "$build/bin/mendora-cli" "$media"
"$top/bench/window-throughput.sh" "$build/bin/mendora-cli" "$build/bench/window_bench" "$media"
"$build/bench/scan_bench" --benchmark_counters_tabular=true "$@"
"$top/bench/scan-throughput.sh" "$build/bin/mendora-cli" "$media"
"$build/bench/signatures_bench" --benchmark_counters_tabular=true "$@"
"$build/bench/scan_map_bench" --benchmark_counters_tabular=true "$@"
"$top/bench/carve-throughput.sh" "$build/bin/mendora-cli" "$media"
"$top/bench/carve-out-throughput.sh" "$build/bin/mendora-cli" "$media"
"$top/bench/carve-free-throughput.sh" "$build/bin/mendora-cli" "$media"
"$top/bench/carve-compare.sh" "$build/bin/mendora-cli" "$media"
"$top/bench/carve-ends.sh" "$build/bin/mendora-cli" "$media"
"$top/bench/recover-throughput.sh" "$build/bin/mendora-cli" "$media"
"$top/bench/udif-read.sh" "$build/bench/udif_read" "$media"
"$build/bench/preview_bench" --benchmark_counters_tabular=true "$@"
"$top/bench/image-formats.sh" "$build/bench/image_read" "$media"
