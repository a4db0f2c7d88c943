// GIMP's XCF: the image header and its properties point to layers and channels; each points
// to a hierarchy of levels, the first of which points to its tiles (the others are 12-byte
// stand-ins). The file ends where the furthest of these structures ends: most often a
// stand-in level, or the last tile, whose length its compression (none, run lengths, zlib)
// gives. Pointers have 32 bits before version 11, 64 from it on.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

constexpr std::uint32_t kMaxSide = 1u << 18;
constexpr std::size_t kMaxItems = 1u << 16;  // layers, channels or properties
constexpr std::size_t kMaxLevels = 32;
constexpr std::uint32_t kTile = 64;

// Reads the structures of a file of which `have` bytes are there; a read past them records
// how far the bytes are needed.
class XcfWalk {
 public:
  XcfWalk(const std::uint8_t* f, std::size_t have) : f_(f), have_(have) {
    version_ = signature_bytes::At(f, 9, "file") ? 0 : (f[10] - '0') * 100 + (f[11] - '0') * 10 + (f[12] - '0');
    pointer_ = version_ >= 11 ? 8 : 4;
  }
  std::uint64_t need() const { return need_; }
  bool broken() const { return broken_; }

  // The file's size, or 0 (need() or broken() says why).
  std::uint64_t Walk() {
    std::uint64_t at = 14 + 12 + (version_ >= 4 ? 4 : 0);
    if (!Has(0, at) || U32(14) == 0 || U32(14) > kMaxSide || U32(18) == 0 || U32(18) > kMaxSide || U32(22) > 2)
      return Fail();
    if (!Properties(at)) return 0;
    std::array<std::vector<std::uint64_t>, 2> lists;  // layers, channels
    for (auto& list : lists)
      if (!Pointers(at, kMaxItems, list)) return 0;
    Reach(at);
    for (const std::uint64_t layer : lists[0])
      if (!Drawable(layer, true)) return 0;
    for (const std::uint64_t channel : lists[1])
      if (!Drawable(channel, false)) return 0;
    return end_;
  }

 private:
  std::uint64_t Fail() {
    broken_ = true;
    return 0;
  }
  bool Has(std::uint64_t at, std::uint64_t n) {
    if (at + n <= have_) return true;
    need_ = at + n;
    return false;
  }
  std::uint32_t U32(std::uint64_t at) const { return signature_bytes::Be32(f_, static_cast<std::size_t>(at)); }
  void Reach(std::uint64_t at) { end_ = std::max(end_, at); }
  bool Bad() {
    broken_ = true;
    return false;
  }

  // A pointer at `at`, which must lie past the header.
  bool Pointer(std::uint64_t& at, std::uint64_t& value) {
    if (!Has(at, pointer_)) return false;
    value = pointer_ == 8 ? signature_bytes::Be64(f_, static_cast<std::size_t>(at)) : U32(at);
    at += pointer_;
    if (value != 0 && value < 14) return Bad();
    return true;
  }
  // A list of pointers ended by a zero one.
  bool Pointers(std::uint64_t& at, std::size_t most, std::vector<std::uint64_t>& list) {
    for (;;) {
      std::uint64_t p;
      if (!Pointer(at, p)) return false;
      if (p == 0) return true;
      if (list.size() == most) return Bad();
      list.push_back(p);
    }
  }
  // Properties up to the end one; the compression property sets how tiles are stored.
  bool Properties(std::uint64_t& at) {
    for (std::size_t i = 0; i < kMaxItems; ++i) {
      if (!Has(at, 8)) return false;
      const std::uint32_t type = U32(at);
      const std::uint32_t length = U32(at + 4);
      if (type == 0) {
        at += 8;
        return true;
      }
      if (type == 17) {
        if (length < 1 || !Has(at, 9)) return length < 1 ? Bad() : false;
        compression_ = f_[at + 8];
      }
      at += 8 + std::uint64_t{length};
    }
    return Bad();
  }
  // A layer (with a mask pointer) or channel: sides, name, properties, hierarchy.
  bool Drawable(std::uint64_t at, bool layer) {
    if (++drawables_ > 2 * kMaxItems) return Bad();
    if (!Has(at, (layer ? 12 : 8) + 4)) return false;
    if (U32(at) == 0 || U32(at) > kMaxSide || U32(at + 4) == 0 || U32(at + 4) > kMaxSide) return Bad();
    at += layer ? 12 : 8;
    at += 4 + std::uint64_t{U32(at)};
    if (!Properties(at)) return false;
    std::uint64_t hierarchy = 0, mask = 0;
    if (!Pointer(at, hierarchy) || (layer && !Pointer(at, mask))) return false;
    Reach(at);
    if (hierarchy == 0) return Bad();
    if (!Hierarchy(hierarchy)) return false;
    return mask == 0 || Drawable(mask, false);
  }
  bool Hierarchy(std::uint64_t at) {
    if (!Has(at, 12)) return false;
    const std::uint32_t bpp = U32(at + 8);
    if (bpp == 0 || bpp > 32) return Bad();
    at += 12;
    std::vector<std::uint64_t> levels;
    if (!Pointers(at, kMaxLevels, levels)) return false;
    Reach(at);
    if (levels.empty()) return Bad();
    for (std::size_t i = 1; i < levels.size(); ++i) {
      if (!Has(levels[i], 12)) return false;
      Reach(levels[i] + 12);
    }
    return Level(levels[0], bpp);
  }
  bool Level(std::uint64_t at, std::uint32_t bpp) {
    if (!Has(at, 8)) return false;
    const std::uint32_t width = U32(at), height = U32(at + 4);
    if (width == 0 || width > kMaxSide || height == 0 || height > kMaxSide) return Bad();
    const std::uint64_t across = (width + kTile - 1) / kTile;
    const std::uint64_t tiles = across * ((height + kTile - 1) / kTile);
    at += 8;
    std::uint64_t furthest = 0, index = 0;
    for (std::uint64_t i = 0; i <= tiles; ++i) {
      std::uint64_t p;
      if (!Pointer(at, p)) return false;
      if ((p == 0) != (i == tiles)) return Bad();
      if (p > furthest) furthest = p, index = i;
    }
    Reach(at);
    if (furthest == 0) return true;
    // Only the furthest tile can end past the others.
    const std::uint32_t w = std::min<std::uint64_t>(kTile, width - index % across * kTile);
    const std::uint32_t h = std::min<std::uint64_t>(kTile, height - index / across * kTile);
    return Tile(furthest, std::uint64_t{w} * h, bpp);
  }
  bool Tile(std::uint64_t at, std::uint64_t pixels, std::uint32_t bpp) {
    if (compression_ == 0) {
      if (!Has(at, pixels * bpp)) return false;
      Reach(at + pixels * bpp);
      return true;
    }
    if (compression_ == 1) {
      // Per byte of a pixel: runs of one value (0-126: n + 1 of them, 127: a 16-bit count)
      // and runs of literal bytes (128: a 16-bit count, 129-255: 256 - n of them).
      std::uint64_t q = at;
      for (std::uint32_t channel = 0; channel < bpp; ++channel) {
        for (std::uint64_t left = pixels; left > 0;) {
          if (!Has(q, 1)) return false;
          const std::uint8_t n = f_[q];
          if (!Has(q, n < 127 ? 2 : 3)) return false;
          const std::uint32_t count = n == 127 || n == 128 ? (std::uint32_t{f_[q + 1]} << 8 | f_[q + 2]) : n < 127 ? n + 1u : 256u - n;
          if (count == 0 || count > left) return Bad();
          q += n < 127 ? 2 : n == 127 ? 4 : n == 128 ? 3 + std::uint64_t{count} : 1 + std::uint64_t{count};
          left -= count;
        }
      }
      if (!Has(at, q - at)) return false;
      Reach(q);
      return true;
    }
    if (compression_ == 2) return Deflated(at, pixels * bpp);
    return Bad();
  }
  // A zlib stream of at most `bytes` bytes once inflated.
  bool Deflated(std::uint64_t at, std::uint64_t bytes) {
    if (!Has(at, 2)) return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Bad();
    std::vector<Bytef> out(static_cast<std::size_t>(bytes) + 1);
    z.next_in = const_cast<Bytef*>(f_ + at);
    z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(have_ - at, 1u << 30));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    const std::uint64_t used = z.total_in;
    inflateEnd(&z);
    if (r == Z_STREAM_END) {
      Reach(at + used);
      return true;
    }
    if ((r == Z_OK || r == Z_BUF_ERROR) && z.avail_in == 0 && z.avail_out > 0)
      return Has(have_, 4096);  // more of the stream is needed
    return Bad();
  }

  const std::uint8_t* f_;
  std::uint64_t have_;
  int version_ = 0;
  std::uint32_t pointer_ = 4;
  std::uint8_t compression_ = 0;
  std::size_t drawables_ = 0;
  std::uint64_t end_ = 0;
  std::uint64_t need_ = 0;
  bool broken_ = false;
};

class XcfEnd final : public BufferedParse {
 public:
  XcfEnd() : BufferedParse(64) {}

 protected:
  Result Parse(const std::uint8_t* f, std::size_t have) const override {
    XcfWalk walk(f, have);
    const std::uint64_t size = walk.Walk();
    if (size != 0) return Size(size);
    return walk.broken() ? Broken() : Need(walk.need());
  }
};

}  // namespace

std::unique_ptr<EndFinder> Xcf(const std::uint8_t*) { return std::make_unique<XcfEnd>(); }

}  // namespace mendora::ends
