// Examine (quick scan) and Find leaf nodes (deep scan) over 2 MiB chunks of random bytes held
// in memory, next to a plain copy of the same chunk.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "scan/deep_scan.h"
#include "scan/quick_scan.h"

namespace {

constexpr std::size_t kChunk = mendora::kScanChunkBytes;

const std::vector<std::uint8_t>& RandomChunk() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(mendora::kDeepScanReadBytes);
    std::mt19937_64 random(4);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
  }();
  return bytes;
}

void BM_PlainCopy(benchmark::State& state) {
  const auto& in = RandomChunk();
  std::vector<std::uint8_t> out(kChunk);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kChunk);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_ExamineVolumeHeaders(benchmark::State& state) {
  const auto& in = RandomChunk();
  mendora::DiskDevice device;
  mendora::OperationContext context;
  context.device = &device;
  mendora::SectorReader reader;
  reader.device = &device;
  mendora::QuickScanState scan;
  scan.context = &context;
  scan.reader = &reader;
  for (auto _ : state) {
    mendora::ExamineVolumeHeaders(scan, in.data(), kChunk, kChunk + 2048, 0);
    benchmark::DoNotOptimize(scan.found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_FindLeafNodes(benchmark::State& state) {
  const auto& in = RandomChunk();
  mendora::LeafNodeSet nodes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mendora::FindLeafNodes(nodes, in.data(), kChunk, in.size(), 0, 512, 512));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

BENCHMARK(BM_PlainCopy);
BENCHMARK(BM_ExamineVolumeHeaders);
BENCHMARK(BM_FindLeafNodes);

}  // namespace

BENCHMARK_MAIN();
