// Test-only builders of HFS-family structures: big-endian fields, B-tree nodes, extents
// records, and a volume context over an in-memory medium.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/disk_device.h"
#include "device/sector_reader.h"
#include "hfsplus/catalog_node.h"
#include "hfsplus/hfs_volume.h"
#include "tests/support/memory_medium.h"

namespace mendora::test {

using Bytes = std::vector<std::uint8_t>;

inline void PutBe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
  if (b.size() < at + width) b.resize(at + width);
  for (int i = width - 1; i >= 0; --i, v >>= 8) b[at + i] = static_cast<std::uint8_t>(v);
}
inline void Put16(Bytes& b, std::size_t at, std::uint64_t v) { PutBe(b, at, v, 2); }
inline void Put32(Bytes& b, std::size_t at, std::uint64_t v) { PutBe(b, at, v, 4); }
inline void Put64(Bytes& b, std::size_t at, std::uint64_t v) { PutBe(b, at, v, 8); }
inline void PutBytes(Bytes& b, std::size_t at, const Bytes& src) {
  if (b.size() < at + src.size()) b.resize(at + src.size());
  std::copy(src.begin(), src.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Bytes whose value tells their position: no two nearby ranges hold the same bytes.
inline Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + (i >> 9) * 7 + 1) & 0xFF);
  return b;
}

// A node of nodeSize bytes holding the records one after another from byte 14, with the
// offset table (and the free-space offset) at its end.
inline Bytes Node(std::uint16_t nodeSize, std::int8_t kind, std::uint8_t height,
                  const std::vector<Bytes>& records, std::uint32_t backwardLink = 0) {
  Bytes n(nodeSize, 0);
  Put32(n, 4, backwardLink);
  n[8] = static_cast<std::uint8_t>(kind);
  n[9] = height;
  Put16(n, 10, records.size());
  std::size_t at = 14;
  for (std::size_t i = 0; i < records.size(); ++i) {
    PutBytes(n, at, records[i]);
    Put16(n, nodeSize - 2 - 2 * i, at);
    at += records[i].size();
  }
  Put16(n, nodeSize - 2 - 2 * records.size(), at);
  n.resize(nodeSize);
  return n;
}

// A header node whose header record names nodeSizeField as the node size.
inline Bytes HeaderNode(std::uint16_t nodeSize, std::uint16_t nodeSizeField) {
  Bytes header(106, 0);
  Put16(header, 18, nodeSizeField);
  Bytes map(nodeSize - 14 - 106 - 128 - 8, 0);
  Bytes n = Node(nodeSize, 1, 0, {header, Bytes(128, 0), map});
  return n;
}

// HFS Plus extents overflow leaf record.
inline Bytes ExtentsRecordPlus(std::uint32_t fileId, std::uint32_t startBlock,
                               const std::vector<Extent>& extents, std::uint8_t forkType = 0) {
  Bytes r(12 + 64, 0);
  Put16(r, 0, 10);
  r[2] = forkType;
  Put32(r, 4, fileId);
  Put32(r, 8, startBlock);
  for (std::size_t i = 0; i < extents.size() && i < 8; ++i) {
    Put32(r, 12 + 8 * i, extents[i].startBlock);
    Put32(r, 16 + 8 * i, extents[i].blockCount);
  }
  return r;
}

// Classic HFS extents overflow leaf record (key length 7, data at 8).
inline Bytes ExtentsRecordHfs(std::uint32_t fileId, std::uint16_t startBlock,
                              const std::vector<Extent>& extents, std::uint8_t forkType = 0) {
  Bytes r(8 + 12, 0);
  r[0] = 7;
  r[1] = forkType;
  Put32(r, 2, fileId);
  Put16(r, 6, startBlock);
  for (std::size_t i = 0; i < extents.size() && i < 3; ++i) {
    Put16(r, 8 + 4 * i, extents[i].startBlock);
    Put16(r, 10 + 4 * i, extents[i].blockCount);
  }
  return r;
}

// HFS Plus fork data (80 bytes) at `at`.
inline void PutForkData(Bytes& b, std::size_t at, std::uint64_t size,
                        const std::vector<Extent>& extents) {
  Put64(b, at, size);
  for (std::size_t i = 0; i < extents.size() && i < 8; ++i) {
    Put32(b, at + 16 + 8 * i, extents[i].startBlock);
    Put32(b, at + 20 + 8 * i, extents[i].blockCount);
  }
}

inline CatalogNode Fork(std::uint32_t cnid, std::uint64_t size, std::vector<Extent> extents) {
  CatalogNode f;
  f.cnid = cnid;
  f.size = size;
  f.extents = std::move(extents);
  return f;
}

// A volume context over an in-memory medium, with an open reader.
class VolumeFixture {
 public:
  VolumeFixture(const Bytes& medium, PartitionEntry partition)
      : medium_(std::make_unique<MemoryMedium>(medium)), device_(medium_->Device()) {
    device_.displayName = "test.img";
    device_.partitions.push_back(std::move(partition));
    volume.device = &device_;
    volume.partition = &device_.partitions.back();
    volume.messageReceiver = &messages;
    reader.device = &device_;
    reader.Open();
  }
  ~VolumeFixture() { reader.Close(); }
  VolumeFixture(const VolumeFixture&) = delete;
  VolumeFixture& operator=(const VolumeFixture&) = delete;

  PartitionEntry& partition() { return *volume.partition; }
  DiskDevice& device() { return device_; }

  CollectingReporter messages;
  HfsVolume volume;
  SectorReader reader;

 private:
  std::unique_ptr<MemoryMedium> medium_;
  DiskDevice device_;
};

inline PartitionEntry Partition(const char* fileSystem, std::int64_t start, std::int64_t size,
                                std::uint32_t blockSize, std::int64_t dataOffset = 0) {
  PartitionEntry p;
  p.fileSystem = fileSystem;
  p.start = start;
  p.size = size;
  p.blockSize = blockSize;
  p.sectorSize = 512;
  p.dataOffset = dataOffset;
  return p;
}

}  // namespace mendora::test
