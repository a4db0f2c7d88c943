// AnalyseDevice over a disk image with 128 GPT partitions, next to a plain read of exactly the
// bytes identification needs (the map sectors and 2,050 sectors per slot).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/aligned_bytes.h"
#include "device/disk_device.h"
#include "device/fs_identify.h"
#include "device/partition_map.h"
#include "device/sector_reader.h"

namespace {

std::string g_media;

std::string ImagePath() { return g_media + "/many-partitions.img"; }

mendora::DiskDevice ImageDevice(int fd) {
  mendora::DiskDevice d;
  d.path = ImagePath();
  d.displayName = d.path;
  d.idText = "vmdk";
  d.kind = static_cast<std::uint8_t>(mendora::MediumKind::ImageFile);
  d.sizeBytes = mendora::QueryMediumSize(fd);
  return d;
}

void BM_AnalyseDevice(benchmark::State& state) {
  const int fd = ::open(ImagePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("benchmark image missing; run bench/run.sh");
    return;
  }
  std::size_t partitions = 0;
  for (auto _ : state) {
    mendora::DiskDevice d = ImageDevice(fd);
    mendora::SectorReader reader{fd, &d};
    benchmark::DoNotOptimize(mendora::AnalyseDevice(reader, d));
    partitions = d.partitions.size();
  }
  state.counters["partitions"] = static_cast<double>(partitions);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(partitions) * 2050 * 512);
  ::close(fd);
}

// The same slots read with one pread each into a fresh zeroed page-aligned buffer.
void BM_PlainReadOfSlots(benchmark::State& state) {
  const int fd = ::open(ImagePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("benchmark image missing; run bench/run.sh");
    return;
  }
  mendora::DiskDevice d = ImageDevice(fd);
  mendora::SectorReader reader{fd, &d};
  mendora::AnalyseDevice(reader, d);
  std::vector<std::int64_t> starts;
  for (const auto& p : d.partitions) starts.push_back(p.start);
  const std::size_t length = mendora::kIdentifySectors * 512;
  for (auto _ : state) {
    mendora::AlignedBytes head(4 * 512);
    benchmark::DoNotOptimize(::pread(fd, head.data(), head.size(), 0));
    for (std::int64_t s : starts) {
      mendora::AlignedBytes buf(length, 0);
      benchmark::DoNotOptimize(::pread(fd, buf.data(), buf.size(), s));
    }
  }
  state.counters["partitions"] = static_cast<double>(starts.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(starts.size() * length));
  ::close(fd);
}

BENCHMARK(BM_AnalyseDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadOfSlots)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--media=", 8) == 0) {
      g_media = argv[i] + 8;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
