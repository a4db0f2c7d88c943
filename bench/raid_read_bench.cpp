// Sequential 2 MiB reads of a three-member RAID 5 set (64 KiB blocks), whole and with one
// member rebuilt, next to plain 2 MiB reads of the member files in the same run; and 2 MiB
// fills of a two-member stripe set without parity missing one member, where every other block
// cannot be read (4 KiB and 64 KiB blocks).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "device/raid.h"
#include "device/raid_grid.h"
#include "device/sector_reader.h"

namespace {

constexpr std::size_t kMemberBytes = 64u << 20;
constexpr std::uint32_t kRequest = 2u << 20;
std::vector<std::string> g_members;

void MakeMembers() {
  const auto dir = std::filesystem::temp_directory_path() / ("mendora-raid-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::mt19937_64 random(7);
  std::vector<std::vector<std::uint64_t>> m(3, std::vector<std::uint64_t>(kMemberBytes / 8));
  for (std::size_t i = 0; i < kMemberBytes / 8; ++i) {
    m[0][i] = random();
    m[1][i] = random();
    m[2][i] = m[0][i] ^ m[1][i];  // any member is the XOR of the other two, whatever the layout
  }
  for (int i = 0; i < 3; ++i) {
    g_members.push_back((dir / ("m" + std::to_string(i))).string());
    std::FILE* f = std::fopen(g_members.back().c_str(), "wb");
    std::fwrite(m[i].data(), 1, kMemberBytes, f);
    std::fclose(f);
  }
}

void BM_PlainMemberRead(benchmark::State& state) {
  std::vector<char> buffer(kRequest);
  for (auto _ : state) {
    for (const std::string& path : g_members) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      for (std::size_t at = 0; at < kMemberBytes; at += kRequest)
        benchmark::DoNotOptimize(::pread(fd, buffer.data(), kRequest, static_cast<off_t>(at)));
      ::close(fd);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMemberBytes * g_members.size()));
}

void BM_RaidRead(benchmark::State& state) {
  mendora::RaidForm form;
  for (int i = 0; i < 3; ++i)
    form.members.push_back({g_members[i], static_cast<std::int64_t>(kMemberBytes), i == state.range(0)});
  form.parameters.type = 2;
  form.parameters.blockSizeIndex = 7;
  mendora::RegenerateRaidGrid(form);
  mendora::DeviceList devices;
  mendora::DiskDevice& set = mendora::AddRaidDevice(devices);
  if (!mendora::BuildRaidLayout(form, set)) {
    state.SkipWithError("the set does not build");
    return;
  }
  mendora::SectorReader reader{-1, &set};
  if (!reader.Open()) {
    state.SkipWithError("the members do not open");
    return;
  }
  std::vector<char> buffer(kRequest);
  for (auto _ : state) {
    for (std::uint64_t at = 0; at < set.sizeBytes; at += kRequest) {
      if (reader.Read(buffer.data(), kRequest, at) != kRequest) {
        state.SkipWithError("short read");
        break;
      }
    }
  }
  reader.Close();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.sizeBytes));
}

void BM_StripeFillMissingMember(benchmark::State& state) {
  mendora::RaidForm form;
  form.members.push_back({g_members[0], static_cast<std::int64_t>(kMemberBytes), false});
  form.members.push_back({g_members[1], static_cast<std::int64_t>(kMemberBytes), true});
  form.parameters.type = 0;
  form.parameters.blockSizeIndex = static_cast<int>(state.range(0));
  mendora::RegenerateRaidGrid(form);
  mendora::DeviceList devices;
  mendora::DiskDevice& set = mendora::AddRaidDevice(devices);
  mendora::SectorReader reader{-1, &set};
  if (!mendora::BuildRaidLayout(form, set) || !reader.Open()) {
    state.SkipWithError("the set does not open");
    return;
  }
  std::vector<char> buffer(kRequest);
  for (auto _ : state) {
    for (std::uint64_t at = 0; at < set.sizeBytes; at += kRequest) {
      if (reader.Fill(buffer.data(), kRequest, at).delivered != kRequest / 2) {
        state.SkipWithError("not half of the bytes");
        break;
      }
    }
  }
  reader.Close();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.sizeBytes));
}

}  // namespace

BENCHMARK(BM_PlainMemberRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaidRead)->Arg(-1)->Arg(1)->ArgName("missing")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripeFillMissingMember)->Arg(3)->Arg(7)->ArgName("blockSizeIndex")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  MakeMembers();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(g_members[0]).parent_path());
  return 0;
}
