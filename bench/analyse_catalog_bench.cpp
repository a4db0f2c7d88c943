// Analysis of an HFS Plus volume whose catalog holds 150,000 files (written by xorriso), next
// to The Sleuth Kit's `fls -r` over the same volume and a plain read of the catalog's bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/disk_device.h"
#include "device/partition_map.h"
#include "device/sector_reader.h"
#include "hfsplus/analyse.h"

namespace {

std::string g_media;

std::string ImagePath() { return g_media + "/catalog-150k.iso"; }

// The medium with its partitions, or false when the image is missing.
bool OpenImage(mendora::DeviceList& list) {
  const int fd = ::open(ImagePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  mendora::DiskDevice& d = list.emplace_back();
  d.path = ImagePath();
  d.displayName = d.path;
  d.idText = "vmdk";
  d.kind = static_cast<std::uint8_t>(mendora::MediumKind::ImageFile);
  d.sizeBytes = mendora::QueryMediumSize(fd);
  mendora::SectorReader reader{fd, &d};
  mendora::AnalyseDevice(reader, d);
  ::close(fd);
  for (const auto& p : d.partitions)
    if (p.fileSystem == "HFS+") return true;
  return false;
}

mendora::PartitionEntry* PlusPartition(mendora::DiskDevice& d) {
  for (auto& p : d.partitions)
    if (p.fileSystem == "HFS+") return &p;
  return nullptr;
}

void BM_AnalyseCatalog(benchmark::State& state) {
  mendora::DeviceList list;
  if (!OpenImage(list)) {
    state.SkipWithError("benchmark image missing; run bench/run.sh");
    return;
  }
  mendora::HfsVolume volume;
  volume.device = &list.back();
  volume.partition = PlusPartition(list.back());
  volume.examineSlack = state.range(0) != 0;
  double bytesPerRecord = 0;
  for (auto _ : state) {
    state.PauseTiming();
    volume.records.clear();
    volume.overflowExtents.clear();
    const std::size_t before = ::mallinfo2().uordblks;
    state.ResumeTiming();
    mendora::AnalyseVolume(volume);
    state.PauseTiming();
    // What the analysis keeps: records, their names, extents and children, and the tree.
    const std::size_t after = ::mallinfo2().uordblks;
    bytesPerRecord = static_cast<double>(after - before) / static_cast<double>(volume.records.size());
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(volume.records.size());
  state.counters["bytesPerRecord"] = bytesPerRecord;
}

// fls -r over the same partition, its listing thrown away.
void BM_FlsRecursive(benchmark::State& state) {
  mendora::DeviceList list;
  if (!OpenImage(list)) {
    state.SkipWithError("benchmark image missing; run bench/run.sh");
    return;
  }
  const mendora::PartitionEntry* p = PlusPartition(list.back());
  const std::string command = "fls -r -o " + std::to_string(p->start / 512) + " '" + ImagePath() +
                              "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("fls failed");
      return;
    }
  }
}

// The catalog's bytes read through its extents with one 2 MiB buffer.
void BM_PlainReadOfCatalog(benchmark::State& state) {
  mendora::DeviceList list;
  if (!OpenImage(list)) {
    state.SkipWithError("benchmark image missing; run bench/run.sh");
    return;
  }
  mendora::HfsVolume volume;
  volume.device = &list.back();
  volume.partition = PlusPartition(list.back());
  mendora::SectorReader reader{-1, volume.device};
  reader.Open();
  mendora::ReadVolumeHeader(volume, reader);
  reader.Close();
  const int fd = ::open(ImagePath().c_str(), O_RDONLY | O_CLOEXEC);
  const std::uint64_t base = static_cast<std::uint64_t>(volume.partition->start);
  const std::uint64_t blockSize = volume.partition->blockSize;
  std::vector<unsigned char> buffer(mendora::kChunkBytes);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const mendora::Extent& e : volume.catalogFork.extents) {
      std::uint64_t left = e.blockCount * blockSize;
      std::uint64_t at = base + e.startBlock * blockSize;
      while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        benchmark::DoNotOptimize(::pread(fd, buffer.data(), n, static_cast<off_t>(at)));
        at += n;
        left -= n;
        bytes += n;
      }
    }
  }
  state.counters["catalogBytes"] = static_cast<double>(bytes);
  ::close(fd);
}

BENCHMARK(BM_AnalyseCatalog)->ArgName("slack")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlsRecursive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadOfCatalog)->Unit(benchmark::kMillisecond)->UseRealTime();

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
