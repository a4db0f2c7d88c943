// Quick and deep scans over real media: an xorriso volume placed without a map, with its
// primary header or its catalog header node destroyed (tests/fixtures/gen-scan.sh).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "device/image_file.h"
#include "device/operation/operation.h"
#include "hfsplus/analyse.h"
#include "scan/deep_scan.h"
#include "scan/quick_scan.h"
#include "tests/hfsplus/analysis_support.h"
#include "tests/support/fixture_path.h"
#include "tests/support/memory_medium.h"

namespace mendora {
namespace {

namespace fs = std::filesystem;
using test::FixturePath;

std::map<std::string, std::string> Manifest() {
  std::map<std::string, std::string> facts;
  std::ifstream in(FixturePath("scan/manifest"));
  std::string image, fact;
  while (in >> image >> fact) {
    const auto eq = fact.find('=');
    facts[image + " " + fact.substr(0, eq)] = fact.substr(eq + 1);
  }
  return facts;
}

std::int64_t Fact(const std::string& key) {
  const auto facts = Manifest();
  const auto it = facts.find(key);
  EXPECT_NE(it, facts.end()) << key;
  return it == facts.end() ? -1 : std::stoll(it->second);
}

// "SIZE PATH" per regular file of the intact volume, as The Sleuth Kit lists them.
std::map<std::string, std::uint64_t> ExpectedFiles() {
  std::map<std::string, std::uint64_t> files;
  std::ifstream in(FixturePath("scan/volume.files"));
  std::uint64_t size;
  std::string path;
  while (in >> size && std::getline(in >> std::ws, path)) files[path] = size;
  return files;
}

// Files of the analysed tree below the root folder, path without the root's own name.
std::map<std::string, std::uint64_t> AnalysedFiles(const HfsVolume& v) {
  std::map<std::string, std::uint64_t> files;
  for (const auto& [path, node] : test::TreePaths(v)) {
    if (node->kind != kKindFile) continue;
    const auto slash = path.find('/');
    if (slash != std::string::npos) files[path.substr(slash + 1)] = node->size;
  }
  return files;
}

struct Medium {
  DeviceList list;
  DiskDevice* device = nullptr;
  CollectingReporter messages;
  CollectingReporter progress;
  HfsVolume context;

  explicit Medium(const std::string& name) {
    const std::string path = FixturePath("scan/" + name);
    if (!OpenImageFile(path, list)) return;
    device = &list.back();
    context.device = device;
    context.messageReceiver = &messages;
    context.progressReceiver = &progress;
  }
  std::vector<const PartitionEntry*> OfKind(std::uint8_t kind) const {
    std::vector<const PartitionEntry*> out;
    for (const PartitionEntry& p : device->partitions)
      if (p.kind == kind) out.push_back(&p);
    return out;
  }
  PartitionEntry* FirstHfsPlus() {
    for (PartitionEntry& p : device->partitions)
      if (p.fileSystem == "HFS+") return &p;
    return nullptr;
  }
};

bool HasErrors(const CollectingReporter& r) {
  for (const LogRecord& rec : r.Records())
    if (rec.level >= kLogError) return true;
  return false;
}

TEST(QuickScan, FindsLostVolumesWithTheirStartSizeAndAlternateHeader) {
  struct Case {
    std::string image;
    bool throughAlternate;
  };
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/lost.img", "scan/noprimary.img");
  const std::int64_t volumeBytes = Fact("volume.img volumeBytes");
  for (const Case& c : {Case{"lost.img", false}, Case{"noprimary.img", true}}) {
    SCOPED_TRACE(c.image);
    Medium m(c.image);
    ASSERT_NE(m.device, nullptr);
    const std::size_t before = m.device->partitions.size();
    EXPECT_EQ(QuickScan(m.context), 1u);
    const auto found = m.OfKind(kOriginQuickScan);
    ASSERT_EQ(found.size(), 1u);
    const PartitionEntry& p = *found[0];
    EXPECT_EQ(p.name, "Partition" + std::to_string(before));
    EXPECT_EQ(p.fileSystem, "HFS+");
    EXPECT_EQ(p.start, Fact(c.image + " start"));
    EXPECT_EQ(p.size, volumeBytes);
    EXPECT_EQ(p.altOffset, c.throughAlternate ? Fact(c.image + " altOffset") : -1);
    EXPECT_EQ(p.devicePath, m.device->path);
    EXPECT_FALSE(HasErrors(m.messages));  // the last chunk is read although its look-ahead is not there
    ASSERT_EQ(m.messages.Records().size(), 1u);
    EXPECT_EQ(m.messages.Records()[0].kind, kQuickScanFoundKind);
    EXPECT_EQ(m.messages.Records()[0].level, kLogSuccess);
    EXPECT_EQ(m.progress.progressTotal, m.device->sizeBytes / kScanChunkBytes);

    // Found again without the reset: known, so not added.
    EXPECT_EQ(QuickScan(m.context), 0u);
    // After the reset the same name comes back.
    RemoveQuickScanEntries(*m.device, nullptr);
    EXPECT_EQ(QuickScan(m.context), 1u);
    ASSERT_EQ(m.OfKind(kOriginQuickScan).size(), 1u);
    EXPECT_EQ(m.OfKind(kOriginQuickScan)[0]->name, "Partition" + std::to_string(before));
  }
}

// The alternate header lies 1,024 bytes before the volume's end on media of any sector size:
// on 2,048-byte sectors 1,024 bytes into the last sector, on 4,096-byte ones 1,024 or 3,072.
TEST(QuickScan, AlternateHeaderOnLargerSectors) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/noprimary-2048.iso", "scan/noprimary-4k.img");
  struct Case {
    std::string image;
    std::uint32_t sectorSize;
    std::size_t volumes;
  };
  for (const Case& c : {Case{"noprimary-2048.iso", 2048, 1}, Case{"noprimary-4k.img", 4096, 2}}) {
    SCOPED_TRACE(c.image);
    Medium m(c.image);
    ASSERT_NE(m.device, nullptr);
    EXPECT_EQ(m.device->sectorSize, c.sectorSize);
    EXPECT_EQ(QuickScan(m.context), c.volumes);
    const auto found = m.OfKind(kOriginQuickScan);
    ASSERT_EQ(found.size(), c.volumes);
    for (std::size_t i = 0; i < c.volumes; ++i) {
      const std::int64_t start = Fact(c.image + " start" + std::to_string(i));
      const std::int64_t bytes = Fact(c.image + " volumeBytes" + std::to_string(i));
      EXPECT_EQ(found[i]->fileSystem, "HFS+");
      EXPECT_EQ(found[i]->start, start);
      EXPECT_EQ(found[i]->size, bytes);
      EXPECT_EQ(found[i]->altOffset, start + bytes - 2048);
      EXPECT_EQ(found[i]->sectorSize, c.sectorSize);
    }
  }
}

// Classic HFS names are MacRoman, in the quick scan as everywhere else.
TEST(QuickScan, LostClassicVolumeIsNamedAsHfsutilsNamedIt) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/lost-classic.img");
  Medium m("lost-classic.img");
  ASSERT_NE(m.device, nullptr);
  EXPECT_EQ(QuickScan(m.context), 1u);
  const auto found = m.OfKind(kOriginQuickScan);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->fileSystem, "HFS");
  EXPECT_EQ(found[0]->start, Fact("lost-classic.img start"));
  EXPECT_EQ(found[0]->label, Manifest()["lost-classic.img label"]);
}

TEST(QuickScan, VolumeListedByTheMapIsNotAddedAgain) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/mapped.iso");
  Medium m("mapped.iso");
  ASSERT_NE(m.device, nullptr);
  ASSERT_NE(m.FirstHfsPlus(), nullptr);
  const std::size_t before = m.device->partitions.size();
  EXPECT_EQ(QuickScan(m.context), 0u);
  EXPECT_EQ(m.device->partitions.size(), before);
}

TEST(QuickScan, RescanInsideAFoundVolumeKeepsIt) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/lost.img");
  Medium m("lost.img");
  ASSERT_NE(m.device, nullptr);
  ASSERT_EQ(QuickScan(m.context), 1u);
  PartitionEntry* found = const_cast<PartitionEntry*>(m.OfKind(kOriginQuickScan)[0]);
  const PartitionEntry copy = *found;
  // The reset spares the partition about to be scanned; the scan covers only its range.
  RemoveQuickScanEntries(*m.device, found);
  ASSERT_EQ(m.OfKind(kOriginQuickScan).size(), 1u);
  m.context.partition = found;
  m.progress.positions.clear();
  EXPECT_EQ(QuickScan(m.context), 0u);
  EXPECT_EQ(m.OfKind(kOriginQuickScan)[0]->start, copy.start);
  EXPECT_EQ(m.progress.progressTotal, static_cast<std::uint32_t>(copy.size / kScanChunkBytes));
}

TEST(QuickScan, CancelBeforeTheFirstChunkFindsNothing) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/lost.img");
  Medium m("lost.img");
  ASSERT_NE(m.device, nullptr);
  g_cancelRequest = 1;
  EXPECT_EQ(QuickScan(m.context), 0u);
  g_cancelRequest = 0;
  EXPECT_TRUE(m.OfKind(kOriginQuickScan).empty());
}

TEST(FindLeafNodes, LinksKindHeightAndNodeSizeProbe) {
  struct Case {
    const char* what;
    std::size_t at;         // node position in the buffer
    std::uint32_t forward;  // links
    std::uint32_t backward;
    std::int8_t kind;
    std::uint8_t height;
    std::uint32_t nodeSize;  // where the first-record offset 14 is written
    std::uint32_t expected;  // node size found, 0 for none
    std::uint16_t records = 0;  // with their offsets 14, 114, ... in the table at nodeSize
    std::uint32_t stray = 0;    // a 14 also written as the last byte of this many bytes
  };
  const std::size_t length = 0x10000;
  const std::size_t available = length + 0x8000;
  const Case cases[] = {
      {"4 KiB leaf", 0x1000, 7, 0, -1, 1, 4096, 4096},
      {"backward link only", 0x1000, 0, 3, -1, 1, 512, 512},
      {"lone leaf without links", 0x1000, 0, 0, -1, 1, 4096, 0},
      {"index node", 0x1000, 7, 0, 0, 1, 4096, 0},
      {"height 2", 0x1000, 7, 0, -1, 2, 4096, 0},
      {"no first-record offset", 0x1000, 7, 0, -1, 1, 0, 0},
      {"32 KiB leaf ending in the look-ahead", length - 512, 1, 2, -1, 1, 32768, 32768},
      {"not sector aligned", 0x1000 + 100, 7, 0, -1, 1, 4096, 0},
      // A record of a 1 KiB node ending in 0x000E at byte 510: the 512-byte node's table
      // would list records that do not rise; without a table that fits, the first 14 counts.
      {"1 KiB leaf with a 14 at its 512th byte", 0x1000, 7, 0, -1, 1, 1024, 1024, 9, 512},
      {"no size whose table fits", 0x1000, 7, 0, -1, 1, 0, 512, 200, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> buffer(available, 0);
    auto be32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) buffer[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    be32(c.at, c.forward);
    be32(c.at + 4, c.backward);
    buffer[c.at + 8] = static_cast<std::uint8_t>(c.kind);
    buffer[c.at + 9] = c.height;
    buffer[c.at + 10] = static_cast<std::uint8_t>(c.records >> 8);
    buffer[c.at + 11] = static_cast<std::uint8_t>(c.records);
    for (std::uint32_t i = 0; c.nodeSize && i <= c.records; ++i) {
      const std::size_t entry = c.at + c.nodeSize - 2 - 2 * i;
      buffer[entry] = static_cast<std::uint8_t>((14 + 100 * i) >> 8);
      buffer[entry + 1] = static_cast<std::uint8_t>(14 + 100 * i);
    }
    if (c.stray) buffer[c.at + c.stray - 1] = 14;
    LeafNodeSet nodes;
    FindLeafNodes(nodes, buffer.data(), length, available, 1 << 20, 512, 512);
    if (c.expected == 0) {
      EXPECT_TRUE(nodes.empty());
    } else {
      ASSERT_EQ(nodes.size(), 1u);
      EXPECT_EQ(nodes.begin()->offset, (1u << 20) + c.at);
      EXPECT_EQ(nodes.begin()->nodeSize, c.expected);
    }
  }
  // A node whose end lies past what was read is not taken; a second pass inserts nothing.
  std::vector<std::uint8_t> buffer(4096, 0);
  buffer[0] = 1;
  buffer[8] = 0xFF;
  buffer[9] = 1;
  LeafNodeSet nodes;
  EXPECT_EQ(FindLeafNodes(nodes, buffer.data(), 4096, 4096, 0, 512, 512), 0u);
  buffer[4095] = 14;
  EXPECT_EQ(FindLeafNodes(nodes, buffer.data(), 4096, 4096, 0, 512, 512), 1u);
  EXPECT_EQ(FindLeafNodes(nodes, buffer.data(), 4096, 4096, 0, 512, 512), 0u);
}

TEST(DeepScan, RebuildsAVolumeWhoseCatalogHeaderNodeIsGone) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/nocatalog.iso");
  Medium m("nocatalog.iso");
  ASSERT_NE(m.device, nullptr);
  PartitionEntry* volume = m.FirstHfsPlus();
  ASSERT_NE(volume, nullptr);
  const auto expected = ExpectedFiles();
  ASSERT_GT(expected.size(), 100u);

  // Through its header the volume shows none of its files.
  m.context.partition = volume;
  AnalyseVolume(m.context);
  EXPECT_TRUE(AnalysedFiles(m.context).empty());

  const std::size_t before = m.device->partitions.size();
  m.messages.Clear();
  PartitionEntry* rebuilt = PartitionScan(m.context, ScanParameters{});
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->kind, kOriginRebuilt);
  EXPECT_EQ(rebuilt->name, "Partition" + std::to_string(before));
  EXPECT_EQ(rebuilt->start, volume->start);
  EXPECT_EQ(rebuilt->size, volume->size);
  EXPECT_FALSE(HasErrors(m.messages));
  ASSERT_EQ(m.messages.Records().size(), 1u);  // the scan end
  EXPECT_EQ(m.messages.Records()[0].kind, kDeepScanKind);

  const LeafNodeSet& nodes = m.device->scanState.leafNodes;
  ASSERT_GE(nodes.size(), 2u);
  for (const LeafNodeHit& hit : nodes) {
    EXPECT_EQ(hit.nodeSize, Fact("volume.img nodeSize"));
    EXPECT_GE(static_cast<std::int64_t>(hit.offset), volume->start);
    EXPECT_LT(static_cast<std::int64_t>(hit.offset), volume->start + volume->size);
  }
  // Under 200 MiB: one cell, reported once scanned, from the start.
  EXPECT_EQ(m.progress.scanMapOffsets, std::vector<std::uint64_t>{static_cast<std::uint64_t>(volume->start)});

  HfsVolume analysis;
  analysis.device = m.device;
  analysis.partition = rebuilt;
  analysis.messageReceiver = &m.messages;
  AnalyseVolume(analysis);
  EXPECT_EQ(AnalysedFiles(analysis), expected);

  // Scanning again replaces the rebuilt copy and finds no node twice.
  const std::size_t nodeCount = nodes.size();
  EXPECT_TRUE(RemoveEarlierRebuiltCopy(*m.device, *volume));
  volume = m.FirstHfsPlus();
  m.context.partition = volume;
  ASSERT_NE(PartitionScan(m.context, ScanParameters{}), nullptr);
  EXPECT_EQ(nodes.size(), nodeCount);
  std::size_t rebuiltCount = 0;
  for (const PartitionEntry& p : m.device->partitions) rebuiltCount += p.kind == kOriginRebuilt;
  EXPECT_EQ(rebuiltCount, 1u);
}

// One scan map cell per 200 MiB stretch, the last one shorter: the cells announced are the
// cells reported, each with its stretch's offset.
TEST(DeepScan, ScanMapCellsAreTheStretchesScanned) {
  const fs::path image = fs::temp_directory_path() / ("mendora-scan-map-" + std::to_string(::getpid()) + ".img");
  constexpr std::int64_t kMiB = 1 << 20;
  { std::ofstream(image.string()); }
  fs::resize_file(image, 500 * kMiB);  // a hole: read as zeros, quickly
  DeviceList list;
  ASSERT_TRUE(OpenImageFile(image.string(), list));
  DiskDevice& device = list.back();
  struct Case {
    std::int64_t start, size;
    std::vector<std::uint64_t> cells;
  };
  const Case cases[] = {
      {0, 150 * kMiB, {0}},
      {0, 400 * kMiB, {0, 200 * kMiB}},
      {0, 500 * kMiB, {0, 200 * kMiB, 400 * kMiB}},
      {kMiB, 400 * kMiB + 512, {kMiB, 201 * kMiB, 401 * kMiB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    device.partitions.clear();
    PartitionEntry p;
    p.fileSystem = "HFS+";
    p.sectorSize = 512;
    p.start = c.start;
    p.size = c.size;
    device.partitions.push_back(p);
    CollectingReporter messages, map;
    OperationContext context;
    context.device = &device;
    context.partition = &device.partitions.back();
    context.messageReceiver = &messages;
    context.progressReceiver = &map;
    ASSERT_NE(PartitionScan(context, ScanParameters{}), nullptr);
    EXPECT_FALSE(HasErrors(messages));
    EXPECT_EQ(map.scanMapCells, c.cells.size());
    EXPECT_EQ(map.scanMapOffsets, c.cells);
  }
  fs::remove(image);
}

TEST(DeepScan, QuickScanFoundVolumeWithoutPrimaryHeaderIsRebuilt) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/noprimary.img");
  Medium m("noprimary.img");
  ASSERT_NE(m.device, nullptr);
  ASSERT_EQ(QuickScan(m.context), 1u);
  PartitionEntry* found = const_cast<PartitionEntry*>(m.OfKind(kOriginQuickScan)[0]);
  m.context.partition = found;
  PartitionEntry* rebuilt = PartitionScan(m.context, ScanParameters{});
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_FALSE(HasErrors(m.messages));
  HfsVolume analysis;
  analysis.device = m.device;
  analysis.partition = rebuilt;
  analysis.messageReceiver = &m.messages;
  AnalyseVolume(analysis);
  EXPECT_EQ(AnalysedFiles(analysis), ExpectedFiles());
  // The scanned partition is never the copy removed.
  EXPECT_FALSE(RemoveEarlierRebuiltCopy(*m.device, *rebuilt));
  EXPECT_TRUE(RemoveEarlierRebuiltCopy(*m.device, *found));
}

TEST(DeepScan, CancelStillAddsTheRebuiltEntryAndSignaturesAddFileType) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/nocatalog.iso");
  Medium m("nocatalog.iso");
  ASSERT_NE(m.device, nullptr);
  m.context.partition = m.FirstHfsPlus();
  ASSERT_NE(m.context.partition, nullptr);
  int chunksSeen = 0;
  DeepScanHooks hooks;
  hooks.examineSignatures = [&chunksSeen](ByteView, std::size_t, std::uint64_t) { ++chunksSeen; };
  std::string savedTo;
  hooks.save = [&savedTo](DiskDevice&, const std::string& path) { savedTo = path; };
  g_cancelRequest = 1;
  PartitionEntry* rebuilt = PartitionScan(m.context, ScanParameters{"s.mndscn", kScanSignatures | kScanSave}, hooks);
  g_cancelRequest = 0;
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_TRUE(m.device->scanState.leafNodes.empty());
  EXPECT_EQ(chunksSeen, 0);
  EXPECT_EQ(savedTo, "s.mndscn");
  const PartitionEntry& fileType = m.device->partitions.back();
  EXPECT_EQ(fileType.fileSystem, "FILETYPE");
  EXPECT_EQ(fileType.kind, kOriginFileType);
  EXPECT_EQ(fileType.name, "Partition" + std::to_string(m.device->partitions.size() - 1));
  EXPECT_EQ(fileType.start, rebuilt->start);
  EXPECT_EQ(fileType.sectorSize, m.device->sectorSize);

  // Uncancelled, the signature hook sees every byte of the range once.
  std::uint64_t bytesSeen = 0;
  hooks.examineSignatures = [&bytesSeen](ByteView, std::size_t length, std::uint64_t) { bytesSeen += length; };
  ASSERT_NE(PartitionScan(m.context, ScanParameters{{}, kScanSignatures}, hooks), nullptr);
  EXPECT_EQ(bytesSeen, static_cast<std::uint64_t>(m.context.partition->size));
}

std::vector<std::uint8_t> FixtureBytes(const std::string& name) {
  std::ifstream in(FixturePath("scan/" + name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Media whose file ends before their claimed size, as an image cut short: both scans search
// what a read delivered and report where it stopped.
TEST(Scans, ReadsThatStopEarlyAreSearchedAndReported) {
  MENDORA_NEED_FIXTURES("scan/manifest", "scan/volume.img");
  const auto volume = FixtureBytes("volume.img");
  ASSERT_EQ(static_cast<std::int64_t>(volume.size()), Fact("volume.img volumeBytes"));

  // Quick scan: the volume 1 MiB further into the disk, in the second chunk, the file ending
  // with the volume.
  const auto lost = FixtureBytes("lost.img");
  const std::size_t volumeStart = static_cast<std::size_t>(Fact("lost.img start")) + (1 << 20);
  const std::size_t kept = volumeStart - (1 << 20) + volume.size();
  std::vector<std::uint8_t> shifted((1 << 20) + kept, 0);
  std::copy_n(lost.begin(), kept, shifted.begin() + (1 << 20));
  {
    test::MemoryMedium bytes(shifted);
    DiskDevice device = bytes.Device();
    device.sizeBytes = 6 << 20;
    CollectingReporter messages;
    OperationContext context;
    context.device = &device;
    context.messageReceiver = &messages;
    EXPECT_EQ(QuickScan(context), 1u);
    ASSERT_FALSE(device.partitions.empty());
    EXPECT_EQ(device.partitions.back().start, static_cast<std::int64_t>(volumeStart));
    std::vector<std::string> errors;
    for (const LogRecord& r : messages.Records())
      if (r.level == kLogError) errors.push_back(r.text.substr(r.text.rfind(',') + 1));
    EXPECT_EQ(errors, (std::vector<std::string>{std::to_string(shifted.size()), std::to_string(4 << 20)}));
  }

  // Deep scan: the volume cut at three quarters finds the leaf nodes before the cut; a
  // partition reaching 64 MiB past the medium's end (a damaged size) is scanned to the end, and
  // the rest is one read error there, not one for every chunk.
  const std::size_t cut = volume.size() / 4 * 3 / 512 * 512;
  LeafNodeSet whole;
  std::size_t before = 0;
  for (const auto& [bytes, extra] : {std::pair{volume.size(), 0}, {cut, 0}, {volume.size(), 64 << 20}}) {
    test::MemoryMedium medium(std::vector<std::uint8_t>(volume.begin(), volume.begin() + static_cast<std::ptrdiff_t>(bytes)));
    DiskDevice device = medium.Device();
    device.sizeBytes = volume.size();
    PartitionEntry p;
    p.fileSystem = "HFS+";
    p.sectorSize = 512;
    p.size = static_cast<std::int64_t>(volume.size()) + extra;
    device.partitions.push_back(p);
    CollectingReporter messages;
    OperationContext context;
    context.device = &device;
    context.partition = &device.partitions.back();
    context.messageReceiver = &messages;
    ASSERT_NE(PartitionScan(context, ScanParameters{}), nullptr);
    if (extra != 0) {
      std::size_t same = 0;
      for (const LeafNodeHit& h : device.scanState.leafNodes) same += whole.count(h);
      EXPECT_EQ(same, whole.size());
      EXPECT_EQ(device.scanState.leafNodes.size(), whole.size());
      ASSERT_EQ(messages.Records().size(), 2u);
      EXPECT_TRUE(messages.Records()[0].text.ends_with("," + std::to_string(volume.size()))) << messages.Records()[0].text;
      continue;
    }
    if (bytes == volume.size()) {
      whole = device.scanState.leafNodes;
      for (const LeafNodeHit& h : whole) before += h.offset + h.nodeSize <= cut;
      ASSERT_GT(before, 0u);
      EXPECT_FALSE(HasErrors(messages));
      continue;
    }
    std::size_t found = 0;
    for (const LeafNodeHit& h : device.scanState.leafNodes) found += whole.count(h);
    EXPECT_EQ(found, before);
    EXPECT_EQ(device.scanState.leafNodes.size(), before);
    ASSERT_EQ(messages.Records().size(), 2u);  // the read error, then the scan end
    EXPECT_TRUE(messages.Records()[0].text.ends_with("," + std::to_string(cut))) << messages.Records()[0].text;
  }
}

TEST(Scans, UnopenableMediumIsReported) {
  DiskDevice device;
  device.kind = static_cast<std::uint8_t>(MediumKind::ImageFile);
  device.path = device.displayName = "/nonexistent/medium.img";
  device.sizeBytes = 1 << 20;
  device.partitions.push_back(PartitionEntry{});
  device.partitions.back().fileSystem = "HFS+";
  device.partitions.back().size = 1 << 20;
  CollectingReporter messages;
  OperationContext context;
  context.device = &device;
  context.messageReceiver = &messages;
  EXPECT_EQ(QuickScan(context), 0u);
  context.partition = &device.partitions.back();
  EXPECT_EQ(PartitionScan(context, ScanParameters{}), nullptr);
  ASSERT_EQ(messages.Records().size(), 2u);
  for (const LogRecord& r : messages.Records()) {
    EXPECT_EQ(r.level, kLogError);
    EXPECT_NE(r.text.find(device.displayName), std::string::npos);
  }
  EXPECT_EQ(device.partitions.size(), 1u);
}

}  // namespace
}  // namespace mendora
