// Test-only builder of whole HFS Plus and HFSX volumes, bare or inside an HFS wrapper: volume
// header and its alternate, allocation bitmap, an extents overflow B-tree and a catalog B-tree
// (header node, one index level, leaf nodes, thread records), file contents; plus what no
// formatter here writes: freed catalog nodes still holding old records, files and a catalog
// with more than 8 extents.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/hfsplus/hfs_image.h"

namespace mendora::test {

inline constexpr std::uint32_t kRootCnid = 2;

struct PlusBuildOptions {
  bool hfsx = false;
  bool wrapper = false;          // inside a classic HFS wrapper
  std::uint16_t nodeSize = 4096;
  std::uint32_t catalogExtents = 1;  // the catalog file in this many runs, gaps between
};

// Key of a catalog record: key length, parent, name length, UTF-16BE name.
inline Bytes CatalogKey(std::uint32_t parent, const std::u16string& name) {
  Bytes k;
  Put16(k, 0, 6 + 2 * name.size());
  Put32(k, 2, parent);
  Put16(k, 6, name.size());
  for (std::size_t i = 0; i < name.size(); ++i) Put16(k, 8 + 2 * i, name[i]);
  return k;
}

inline Bytes CatalogFolderRecord(std::uint32_t parent, const std::u16string& name,
                                 std::uint32_t cnid, std::uint32_t created = 0,
                                 std::uint32_t modified = 0, std::uint32_t valence = 0) {
  Bytes r = CatalogKey(parent, name);
  const std::size_t d = r.size();
  Put16(r, d, 1);
  Put32(r, d + 4, valence);
  Put32(r, d + 8, cnid);
  Put32(r, d + 12, created);
  Put32(r, d + 16, modified);
  Put16(r, d + 42, 040755);
  Put32(r, d + 84, 0);
  return r;
}

inline Bytes CatalogFileRecord(std::uint32_t parent, const std::u16string& name,
                               std::uint32_t cnid, std::uint64_t size,
                               const std::vector<Extent>& extents, std::uint32_t created = 0,
                               std::uint32_t modified = 0, std::uint32_t blockSize = 4096) {
  Bytes r = CatalogKey(parent, name);
  const std::size_t d = r.size();
  Put16(r, d, 2);
  Put32(r, d + 8, cnid);
  Put32(r, d + 12, created);
  Put32(r, d + 16, modified);
  Put16(r, d + 42, 0100644);
  std::uint64_t blocks = 0;
  for (const Extent& e : extents) blocks += e.blockCount;
  PutForkData(r, d + 88, size, {extents.begin(), extents.begin() + std::min<std::size_t>(8, extents.size())});
  Put32(r, d + 88 + 8, blockSize);
  Put32(r, d + 88 + 12, blocks);
  Put64(r, d + 168 + 72, 0);  // resource fork: empty; the record is 248 bytes
  return r;
}

inline Bytes CatalogThreadRecord(std::uint32_t cnid, bool folder, std::uint32_t parent,
                                 const std::u16string& name) {
  Bytes r = CatalogKey(cnid, u"");
  const std::size_t d = r.size();
  Put16(r, d, folder ? 3 : 4);
  Put32(r, d + 4, parent);
  Put16(r, d + 8, name.size());
  for (std::size_t i = 0; i < name.size(); ++i) Put16(r, d + 10 + 2 * i, name[i]);
  if (name.empty()) r.resize(d + 10);
  return r;
}

class PlusVolumeBuilder {
 public:
  struct Entry {
    std::uint32_t cnid = 0;
    std::uint32_t parent = 0;
    std::u16string name;
    bool folder = false;
    Bytes content;
    std::uint32_t fragments = 1;
    std::vector<Extent> extents;  // filled by Build
  };

  PlusVolumeBuilder(std::u16string volumeName = u"Built", std::uint32_t blockSize = 4096,
                    std::uint32_t totalBlocks = 512)
      : blockSize_(blockSize), totalBlocks_(totalBlocks) {
    entries_.push_back(Entry{kRootCnid, 1, std::move(volumeName), true, {}, 1, {}});
  }

  std::uint32_t AddFolder(std::uint32_t parent, std::u16string name) {
    entries_.push_back(Entry{next_, parent, std::move(name), true, {}, 1, {}});
    return next_++;
  }
  // A file of content in `fragments` runs with a free block between them.
  std::uint32_t AddFile(std::uint32_t parent, std::u16string name, Bytes content,
                        std::uint32_t fragments = 1) {
    entries_.push_back(Entry{next_, parent, std::move(name), false, std::move(content), fragments, {}});
    return next_++;
  }
  // One catalog leaf node that the tree no longer uses (free in the node map), holding these
  // records as an old version of the catalog would have left them.
  void AddFreedNode(std::vector<Bytes> records) { freed_.push_back(std::move(records)); }

  static std::uint32_t Created(std::uint32_t cnid) { return 3'600'000'000u + cnid; }
  static std::uint32_t Modified(std::uint32_t cnid) { return 3'700'000'000u + 7 * cnid; }

  Bytes Build(const PlusBuildOptions& o = {}) {
    options_ = o;
    const std::uint32_t nodeSize = o.nodeSize;
    // Catalog records, sorted by key.
    std::vector<std::pair<Bytes, Bytes>> cat;  // (sort key, record)
    std::uint32_t files = 0, folders = 0;
    for (const Entry& e : entries_) {
      (e.folder ? folders : files)++;
    }
    // Blocks: 0 holds the header; the allocation file; the extents file; the catalog; data.
    std::uint32_t block = 1;
    const std::uint32_t bitmapBlocks = (totalBlocks_ / 8 + blockSize_ - 1) / blockSize_;
    allocationStart_ = block;
    block += bitmapBlocks;
    used_.assign(totalBlocks_, false);
    for (std::uint32_t b = 0; b < block; ++b) used_[b] = true;
    used_[totalBlocks_ - 1] = true;  // alternate header

    // Catalog leaf records need no block numbers for their sizes: count the nodes first.
    std::vector<Bytes> sizing;
    for (const Entry& e : entries_) sizing.push_back(RecordOf(e, {}));
    // Thread records are at most as long as the records they point at: twice the records
    // bound the leaves, and every index level is at most half the one below.
    const std::size_t leafCount = 2 * PackLeaves(SortedByKey(sizing), nodeSize).size() + 1;
    const std::uint32_t catalogUsed = 1 + 2 * static_cast<std::uint32_t>(leafCount) +
                                      static_cast<std::uint32_t>(freed_.size());
    const std::uint32_t catalogBlocks = std::max(
        ((catalogUsed + 1) * nodeSize + blockSize_ - 1) / blockSize_, o.catalogExtents);  // a spare node
    // Extents file: one header node and one leaf node, in one block or more.
    const std::uint32_t extentsBlocks = (2 * nodeSize + blockSize_ - 1) / blockSize_;
    extentsStart_ = block;
    for (std::uint32_t b = 0; b < extentsBlocks; ++b) used_[block++] = true;
    catalogRuns_ = Allocate(block, catalogBlocks, o.catalogExtents);
    for (Entry& e : entries_) {
      const std::uint32_t blocks =
          static_cast<std::uint32_t>((e.content.size() + blockSize_ - 1) / blockSize_);
      e.extents = e.folder || blocks == 0 ? std::vector<Extent>{} : Allocate(block, blocks, e.fragments);
    }

    // Extents overflow records for every fork with more than 8 runs.
    std::vector<Bytes> overflow;
    auto addOverflow = [&overflow](std::uint32_t fileId, const std::vector<Extent>& runs) {
      std::uint32_t before = 0;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i >= 8 && i % 8 == 0)
          overflow.push_back(ExtentsRecordPlus(fileId, before, {runs.begin() + i, runs.begin() + std::min(i + 8, runs.size())}));
        before += runs[i].blockCount;
      }
    };
    addOverflow(kCatalogFileId, catalogRuns_);
    for (const Entry& e : entries_) addOverflow(e.cnid, e.extents);
    std::sort(overflow.begin(), overflow.end(), [](const Bytes& a, const Bytes& b) {
      ByteView x(a.data(), a.size()), y(b.data(), b.size());
      return std::tuple(x.Be32(4), x.U8(2), x.Be32(8)) < std::tuple(y.Be32(4), y.U8(2), y.Be32(8));
    });

    // The volume, in bytes.
    Bytes v(std::size_t{totalBlocks_} * blockSize_, 0);
    for (const Entry& e : entries_) {
      std::size_t at = 0;
      for (const Extent& x : e.extents) {
        const std::size_t n = std::min<std::size_t>(e.content.size() - at, std::size_t{x.blockCount} * blockSize_);
        std::copy_n(e.content.begin() + at, n, v.begin() + std::size_t{x.startBlock} * blockSize_);
        at += n;
      }
    }
    // Extents B-tree.
    {
      Bytes tree(std::size_t{extentsBlocks} * blockSize_, 0);
      const std::uint32_t total = extentsBlocks * blockSize_ / nodeSize;
      std::uint32_t root = 0, leaves = 0;
      if (!overflow.empty()) {
        Bytes leaf = Node(nodeSize, -1, 1, overflow);
        std::copy(leaf.begin(), leaf.end(), tree.begin() + nodeSize);
        root = 1;
        leaves = 1;
      }
      Bytes header = BTreeHeader(nodeSize, root ? 1 : 0, root, static_cast<std::uint32_t>(overflow.size()),
                                 leaves, leaves, total, 10, 0, 2, {0, root});
      std::copy(header.begin(), header.end(), tree.begin());
      std::copy(tree.begin(), tree.end(), v.begin() + std::size_t{extentsStart_} * blockSize_);
    }
    // Catalog B-tree: 0 header, 1..L leaves, the index levels, the freed nodes, spare nodes.
    {
      std::vector<Bytes> records;
      for (const Entry& e : entries_) {
        records.push_back(RecordOf(e, e.extents));
        records.push_back(CatalogThreadRecord(e.cnid, e.folder, e.parent, e.name));
      }
      const auto leaves = PackLeaves(SortedByKey(records), nodeSize);
      const std::uint32_t totalNodes = catalogBlocks * blockSize_ / nodeSize;
      Bytes tree(std::size_t{catalogBlocks} * blockSize_, 0);
      std::vector<std::uint32_t> inUse{0};
      // Leaves are nodes 1..L; each index level follows the one below it.
      std::uint32_t next = 1;
      auto place = [&](const Bytes& n) {
        std::copy(n.begin(), n.end(), tree.begin() + std::size_t{next} * nodeSize);
        inUse.push_back(next);
        return next++;
      };
      std::vector<std::vector<Bytes>> level = leaves;
      std::uint32_t depth = 1, root = 0;
      for (std::int8_t kind = -1;; kind = 0, ++depth) {
        std::vector<Bytes> index;  // each node's first key, then its node number
        for (std::size_t i = 0; i < level.size(); ++i) {
          Bytes n = Node(nodeSize, kind, static_cast<std::uint8_t>(depth), level[i],
                         i > 0 ? next - 1 : 0);
          if (i + 1 < level.size()) Put32(n, 0, next + 1);
          const Bytes& lead = level[i].front();
          Bytes key(lead.begin(), lead.begin() + 2 + ByteView(lead.data(), lead.size()).Be16(0));
          Put32(key, key.size(), place(n));
          index.push_back(key);
        }
        if (level.size() == 1) {
          root = next - 1;
          break;
        }
        level = PackLeaves(index, nodeSize);
      }
      freedNodes_.clear();
      for (const auto& f : freed_) {
        Bytes n = Node(nodeSize, -1, 1, f);
        std::copy(n.begin(), n.end(), tree.begin() + std::size_t{next} * nodeSize);
        freedNodes_.push_back(next++);
      }
      Bytes header = BTreeHeader(nodeSize, static_cast<std::uint16_t>(depth), root,
                                 static_cast<std::uint32_t>(records.size()), 1,
                                 static_cast<std::uint32_t>(leaves.size()), totalNodes, 516,
                                 o.hfsx ? 0xBC : 0xCF, 6, inUse);
      std::copy(header.begin(), header.end(), tree.begin());
      std::size_t at = 0;
      for (const Extent& x : catalogRuns_) {
        const std::size_t n = std::size_t{x.blockCount} * blockSize_;
        std::copy_n(tree.begin() + at, n, v.begin() + std::size_t{x.startBlock} * blockSize_);
        at += n;
      }
    }
    // Allocation bitmap.
    std::uint32_t free = 0;
    for (std::uint32_t b = 0; b < totalBlocks_; ++b) {
      if (used_[b]) {
        v[std::size_t{allocationStart_} * blockSize_ + b / 8] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
      } else {
        ++free;
      }
    }
    // Volume header and its copy 1024 bytes before the end.
    Bytes h(512, 0);
    h[0] = 'H';
    h[1] = o.hfsx ? 'X' : '+';
    Put16(h, 2, o.hfsx ? 5 : 4);
    Put32(h, 4, 0x100);  // cleanly unmounted
    PutBytes(h, 8, {'1', '0', '.', '0'});
    Put32(h, 16, Created(1));
    Put32(h, 20, Modified(1));
    Put32(h, 32, files);
    Put32(h, 36, folders - 1);
    Put32(h, 40, blockSize_);
    Put32(h, 44, totalBlocks_);
    Put32(h, 48, free);
    Put32(h, 52, block);
    Put32(h, 56, blockSize_);
    Put32(h, 60, blockSize_);
    Put32(h, 64, next_);
    PutForkData(h, 112, std::uint64_t{bitmapBlocks} * blockSize_, {{allocationStart_, bitmapBlocks}});
    PutForkData(h, 192, std::uint64_t{extentsBlocks} * blockSize_, {{extentsStart_, extentsBlocks}});
    PutForkData(h, 272, std::uint64_t{catalogBlocks} * blockSize_,
                {catalogRuns_.begin(), catalogRuns_.begin() + std::min<std::size_t>(8, catalogRuns_.size())});
    Put32(h, 112 + 12, bitmapBlocks);
    Put32(h, 192 + 12, extentsBlocks);
    Put32(h, 272 + 12, catalogBlocks);
    std::copy(h.begin(), h.end(), v.begin() + 1024);
    std::copy(h.begin(), h.end(), v.end() - 1024);
    volumeOffset_ = 0;
    if (!o.wrapper) return v;
    return Wrap(v, static_cast<std::uint32_t>(files), folders);
  }

  // Where things landed in the last Build, as byte offsets of the returned image.
  std::uint64_t volumeOffset() const { return volumeOffset_; }
  std::uint64_t CatalogNodeOffset(std::uint32_t node) const {
    std::uint64_t at = std::uint64_t{node} * options_.nodeSize;
    for (const Extent& x : catalogRuns_) {
      const std::uint64_t n = std::uint64_t{x.blockCount} * blockSize_;
      if (at < n) return volumeOffset_ + std::uint64_t{x.startBlock} * blockSize_ + at;
      at -= n;
    }
    return 0;
  }
  const std::vector<std::uint32_t>& freedNodes() const { return freedNodes_; }
  const std::vector<Extent>& catalogRuns() const { return catalogRuns_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const Entry& entry(std::uint32_t cnid) const {
    return *std::find_if(entries_.begin(), entries_.end(), [cnid](const Entry& e) { return e.cnid == cnid; });
  }
  std::uint32_t blockSize() const { return blockSize_; }
  std::uint64_t volumeBytes() const { return std::uint64_t{totalBlocks_} * blockSize_; }
  bool BlockUsed(std::uint32_t b) const { return used_.at(b); }

 private:
  Bytes RecordOf(const Entry& e, const std::vector<Extent>& extents) const {
    return e.folder ? CatalogFolderRecord(e.parent, e.name, e.cnid, Created(e.cnid), Modified(e.cnid), Valence(e.cnid))
                    : CatalogFileRecord(e.parent, e.name, e.cnid, e.content.size(), extents,
                                        Created(e.cnid), Modified(e.cnid), blockSize_);
  }
  std::uint32_t Valence(std::uint32_t cnid) const {
    return static_cast<std::uint32_t>(std::count_if(entries_.begin(), entries_.end(),
                                                    [cnid](const Entry& e) { return e.parent == cnid && e.cnid != cnid; }));
  }

  // HFS Plus orders names case-insensitively (ASCII letters are all these tests use), HFSX
  // by code unit.
  std::vector<Bytes> SortedByKey(std::vector<Bytes> records) const {
    const bool binary = options_.hfsx;
    auto keyOf = [binary](const Bytes& r) {
      ByteView k(r.data(), r.size());
      std::u16string name;
      for (std::size_t i = 0; i < k.Be16(6); ++i) {
        char16_t c = static_cast<char16_t>(k.Be16(8 + 2 * i));
        if (!binary && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        name.push_back(c);
      }
      return std::pair(k.Be32(2), name);
    };
    std::stable_sort(records.begin(), records.end(),
                     [&](const Bytes& a, const Bytes& b) { return keyOf(a) < keyOf(b); });
    return records;
  }

  static std::vector<std::vector<Bytes>> PackLeaves(const std::vector<Bytes>& records,
                                                    std::uint32_t nodeSize) {
    std::vector<std::vector<Bytes>> leaves(1);
    std::size_t used = 14 + 2;
    for (const Bytes& r : records) {
      if (used + r.size() + 2 > nodeSize) {
        leaves.emplace_back();
        used = 14 + 2;
      }
      leaves.back().push_back(r);
      used += r.size() + 2;
    }
    return leaves;
  }

  // count blocks from `block` on in `runs` runs, each followed by one free block.
  std::vector<Extent> Allocate(std::uint32_t& block, std::uint32_t count, std::uint32_t runs) {
    runs = std::max<std::uint32_t>(1, std::min(runs, count));
    std::vector<Extent> out;
    for (std::uint32_t i = 0; i < runs; ++i) {
      const std::uint32_t n = count / runs + (i < count % runs ? 1 : 0);
      assert(block + n < totalBlocks_ - 1 && "volume too small for the builder's content");
      out.push_back({block, n});
      for (std::uint32_t b = 0; b < n; ++b) used_[block + b] = true;
      block += n + (runs > 1 ? 1 : 0);
    }
    return out;
  }

  static Bytes BTreeHeader(std::uint16_t nodeSize, std::uint16_t depth, std::uint32_t root,
                           std::uint32_t leafRecords, std::uint32_t firstLeaf,
                           std::uint32_t lastLeaf, std::uint32_t totalNodes,
                           std::uint16_t maxKeyLength, std::uint8_t compareType,
                           std::uint32_t attributes, const std::vector<std::uint32_t>& inUse) {
    Bytes header(106, 0);
    Put16(header, 0, depth);
    Put32(header, 2, root);
    Put32(header, 6, leafRecords);
    Put32(header, 10, root ? firstLeaf : 0);
    Put32(header, 14, root ? lastLeaf : 0);
    Put16(header, 18, nodeSize);
    Put16(header, 20, maxKeyLength);
    Put32(header, 22, totalNodes);
    std::uint32_t busy = 0;
    Bytes map(nodeSize - 14 - 106 - 128 - 8, 0);
    for (std::uint32_t n : inUse) {
      if (n / 8 < map.size() && !(map[n / 8] & (0x80 >> (n % 8)))) {
        map[n / 8] |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++busy;
      }
    }
    Put32(header, 26, totalNodes - busy);
    Put32(header, 32, nodeSize);
    header[37] = compareType;
    Put32(header, 38, attributes);
    return Node(nodeSize, 1, 0, {header, Bytes(128, 0), map});
  }

  // A classic HFS wrapper whose single embedded extent holds the volume: wrapper blocks of the
  // volume's block size, allocation block 0 at sector 8, the volume at wrapper block 1.
  Bytes Wrap(const Bytes& volume, std::uint32_t, std::uint32_t) {
    constexpr std::uint16_t kFirstSector = 8;
    constexpr std::uint16_t kEmbedStart = 1;
    const std::uint32_t count = totalBlocks_;
    volumeOffset_ = kFirstSector * 512 + std::uint64_t{kEmbedStart} * blockSize_;
    Bytes w(volumeOffset_ + volume.size() + blockSize_, 0);
    std::copy(volume.begin(), volume.end(), w.begin() + static_cast<std::ptrdiff_t>(volumeOffset_));
    Bytes m(512, 0);
    m[0] = 'B';
    m[1] = 'D';
    Put32(m, 2, Created(1));
    Put32(m, 6, Modified(1));
    Put16(m, 12, 0);  // files in the root
    Put16(m, 14, 3);  // bitmap start sector
    Put16(m, 18, kEmbedStart + count + 1);
    Put32(m, 20, blockSize_);
    Put32(m, 24, blockSize_);
    Put16(m, 28, kFirstSector);
    Put32(m, 30, 16);
    Put16(m, 34, 0);
    m[36] = 7;
    PutBytes(m, 37, {'W', 'r', 'a', 'p', 'p', 'e', 'r'});
    m[124] = 'H';
    m[125] = '+';
    Put16(m, 126, kEmbedStart);
    Put16(m, 128, count);
    std::copy(m.begin(), m.end(), w.begin() + 1024);
    std::copy(m.begin(), m.end(), w.end() - 1024);
    return w;
  }

  std::uint32_t blockSize_;
  std::uint32_t totalBlocks_;
  std::uint32_t next_ = 16;
  std::vector<Entry> entries_;
  std::vector<std::vector<Bytes>> freed_;
  std::vector<bool> used_;
  std::vector<Extent> catalogRuns_;
  std::vector<std::uint32_t> freedNodes_;
  std::uint32_t allocationStart_ = 0;
  std::uint32_t extentsStart_ = 0;
  std::uint64_t volumeOffset_ = 0;
  PlusBuildOptions options_;
};

}  // namespace mendora::test
