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

// The start of a file found by its content signature.
struct SignatureHit {
  std::uint64_t offset = 0;    // absolute byte offset on the medium
  std::uint32_t fileType = 0;  // a FileTypeId number (scan/file_types.h); loaded files may hold larger ones
  std::uint64_t size = 0;      // from the file's header; 0 = not known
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
