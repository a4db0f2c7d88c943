// ExtractFreeSpace over 1 GiB of free blocks, next to dd bs=2M copying the same bytes of the
// same medium into a file, and a plain 2 MiB pread/write loop doing the same in-process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/disk_device.h"
#include "hfsplus/free_space.h"

namespace {

std::string g_media;

constexpr std::int64_t kFreeBytes = 262144ll * 4096;  // blocks 10 to 262,153
constexpr std::int64_t kFirstFree = 10 * 4096;

std::string ImagePath() { return g_media + "/free-space.img"; }
std::string OutputPath() { return g_media + "/free-space.out"; }

bool MediumThere(benchmark::State& state) {
  if (::access(ImagePath().c_str(), R_OK) == 0) return true;
  state.SkipWithError("benchmark medium missing; run bench/run.sh");
  return false;
}

void RemoveOutput(benchmark::State& state) {
  state.PauseTiming();
  ::unlink(OutputPath().c_str());
  state.ResumeTiming();
}

void BM_ExtractFreeSpace(benchmark::State& state) {
  if (!MediumThere(state)) return;
  mendora::DiskDevice device;
  device.kind = static_cast<std::uint8_t>(mendora::MediumKind::ImageFile);
  device.path = ImagePath();
  device.displayName = device.path;
  mendora::PartitionEntry p;
  p.fileSystem = "HFS+";
  p.blockSize = 4096;
  p.sectorSize = 512;
  p.size = 262154ll * 4096;
  device.partitions.push_back(p);
  mendora::HfsVolume volume;
  volume.device = &device;
  volume.partition = &device.partitions.back();
  const bool keepOffsets = state.range(0) == 1;
  for (auto _ : state) {
    RemoveOutput(state);
    const mendora::FreeSpaceResult r = mendora::ExtractFreeSpace(OutputPath(), keepOffsets, volume);
    if (!r.ok || r.writtenBlocks != 262144) {
      state.SkipWithError("extraction failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFreeBytes);
}
BENCHMARK(BM_ExtractFreeSpace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdCopy(benchmark::State& state) {
  if (!MediumThere(state)) return;
  // 2 MiB blocks: skip the first 2 MiB, a whole number of blocks, so dd reads the same
  // amount from the same medium without a partial first block.
  const std::string command = "dd if='" + ImagePath() + "' of='" + OutputPath() +
                              "' bs=2M skip=1 count=512 status=none";
  for (auto _ : state) {
    RemoveOutput(state);
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("dd failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFreeBytes);
}
BENCHMARK(BM_DdCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopy(benchmark::State& state) {
  if (!MediumThere(state)) return;
  std::vector<char> buffer(2 << 20);
  for (auto _ : state) {
    RemoveOutput(state);
    const int in = ::open(ImagePath().c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(OutputPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    for (std::int64_t at = 0; at < kFreeBytes; at += buffer.size()) {
      const ssize_t n = ::pread(in, buffer.data(), buffer.size(), kFirstFree + at);
      if (n <= 0 || ::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
    }
    ::close(out);
    ::close(in);
  }
  state.SetBytesProcessed(state.iterations() * kFreeBytes);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--media=", 0) == 0) g_media = a.substr(8);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::unlink(OutputPath().c_str());
  return 0;
}
