// What the scans of a medium found, kept with the medium until its scan results are reset.
#pragma once

#include <cstdint>
#include <set>

namespace mendora {

// A B-tree leaf node found on a medium: its absolute byte offset and its node size.
struct LeafNodeHit {
  std::uint64_t offset = 0;
  std::uint32_t nodeSize = 0;
};

// Orders hits by offset alone, so one offset is held at most once.
struct LeafNodeHitOrder {
  using is_transparent = void;
  bool operator()(const LeafNodeHit& a, const LeafNodeHit& b) const { return a.offset < b.offset; }
  bool operator()(const LeafNodeHit& a, std::uint64_t b) const { return a.offset < b; }
  bool operator()(std::uint64_t a, const LeafNodeHit& b) const { return a < b.offset; }
};

using LeafNodeSet = std::set<LeafNodeHit, LeafNodeHitOrder>;

// Where a signature hit's size comes from.
enum class HitSizeSource : std::uint8_t {
  NextHit = 0,    // size 0: the file runs to the next hit (or the end of the scanned range)
  Header = 1,     // the size the file's header states
  Structure = 2,  // the end found by following the file's structure
};

// The start of a file found by its content signature.
struct SignatureHit {
  std::uint64_t offset = 0;    // absolute byte offset on the medium
  std::uint32_t fileType = 0;  // a FileTypeId number (scan/file_types.h); loaded files may hold larger ones
  std::uint64_t size = 0;      // 0 = not known
  HitSizeSource sizeSource = HitSizeSource::NextHit;  // not stored in scan-information files: a load infers it
};

// Orders hits by offset alone, so one offset is held at most once: inserting a hit at an offset
// already present keeps the first one.
struct SignatureHitOrder {
  using is_transparent = void;
  bool operator()(const SignatureHit& a, const SignatureHit& b) const { return a.offset < b.offset; }
  bool operator()(const SignatureHit& a, std::uint64_t b) const { return a.offset < b; }
  bool operator()(std::uint64_t a, const SignatureHit& b) const { return a < b.offset; }
};

using SignatureIndex = std::set<SignatureHit, SignatureHitOrder>;

struct ScanState {
  LeafNodeSet leafNodes;     // found catalog leaf nodes, ascending offset
  SignatureIndex signatures;  // signature hits, ascending offset

  // Empties every result.
  void Clear() {
    leafNodes.clear();
    signatures.clear();
  }
};

}  // namespace mendora
