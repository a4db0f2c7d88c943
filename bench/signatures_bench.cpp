// ExamineSignatures with every type selected over 2 MiB chunks in memory, next to a plain pass
// over the same bytes (every byte summed), both in bytes per second on one core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scan/signatures.h"

namespace {

using namespace mendora;
constexpr std::size_t kChunk = 0x200000;
constexpr std::size_t kLookAhead = 0x1000;

std::vector<std::uint8_t> RandomChunk() {
  std::vector<std::uint8_t> b(kChunk + kLookAhead);
  std::mt19937_64 rng(42);
  for (std::size_t i = 0; i < b.size(); i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(b.data() + i, &v, 8);
  }
  return b;
}

// Every sector starts like one of the types but fails a later byte, so each position runs the
// deepest tests its first bytes allow: the worst case for the dispatch.
std::vector<std::uint8_t> NearMissChunk() {
  std::vector<std::uint8_t> b = RandomChunk();
  const std::string heads[] = {
      std::string("RIFF\0\0\0\0AVI LIST", 16), std::string("PK\x03\x04\0\0\0\0\0\0", 10),
      std::string("\xFF\xD8\xFF\xE0\0\x10JFIX", 10), std::string("\0\0\0\x18" "ftypmp42\0\0\0\0mp41", 20),
      std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDX", 16), std::string("BM\0\0\0\0\0\0\0\0", 10)};
  std::size_t k = 0;
  for (std::size_t p = 0; p < kChunk; p += 512, ++k) {
    const std::string& h = heads[k % std::size(heads)];
    std::memcpy(b.data() + p, h.data(), h.size());
  }
  return b;
}

void Examine(benchmark::State& state, const std::vector<std::uint8_t>& chunk) {
  FileTypeSelection all;
  all.fill(1);
  for (auto _ : state) {
    SignatureIndex index;
    benchmark::DoNotOptimize(ExamineSignatures(index, 512, chunk, kChunk, 0, all));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_ExamineSignaturesRandom(benchmark::State& state) { Examine(state, RandomChunk()); }
void BM_ExamineSignaturesNearMisses(benchmark::State& state) { Examine(state, NearMissChunk()); }

// The hits of a chunk full of files: a JPEG at every sector, each one inserted into the index.
void BM_ExamineSignaturesEverySectorAHit(benchmark::State& state) {
  std::vector<std::uint8_t> b = RandomChunk();
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  for (std::size_t p = 0; p < kChunk; p += 512) std::memcpy(b.data() + p, jpeg.data(), jpeg.size());
  Examine(state, b);
}

void BM_PlainPass(benchmark::State& state) {
  const std::vector<std::uint8_t> chunk = RandomChunk();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    const std::uint64_t* words = reinterpret_cast<const std::uint64_t*>(chunk.data());
    for (std::size_t i = 0; i < kChunk / 8; ++i) sum += words[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

BENCHMARK(BM_PlainPass);
BENCHMARK(BM_ExamineSignaturesRandom);
BENCHMARK(BM_ExamineSignaturesNearMisses);
BENCHMARK(BM_ExamineSignaturesEverySectorAHit);

}  // namespace

BENCHMARK_MAIN();
