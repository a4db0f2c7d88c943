// TIFF: the chain of image file directories from the header, with the sub-directories they
// name (SubIFDs, Exif, GPS, interoperability); the file ends after the furthest byte any of
// them points to: directories, out-of-line values, strips and tiles.
#include <algorithm>
#include <vector>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

constexpr std::size_t kMaxDirectories = 256;
constexpr std::uint32_t kMaxEntries = 4096;

std::uint32_t TypeBytes(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

class TiffEnd final : public BufferedParse {
 public:
  explicit TiffEnd(bool little) : BufferedParse(8), little_(little) {}

 protected:
  Result Parse(const std::uint8_t* f, std::size_t have) const override {
    const auto u16 = [&](std::uint64_t at) {
      return little_ ? signature_bytes::Le16(f, at) : static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]);
    };
    const auto u32 = [&](std::uint64_t at) { return little_ ? signature_bytes::Le32(f, at) : signature_bytes::Be32(f, at); };
    std::uint64_t end = 8;
    std::vector<std::uint32_t> queue{u32(4)};
    std::vector<std::uint32_t> seen;
    while (!queue.empty()) {
      const std::uint32_t ifd = queue.back();
      queue.pop_back();
      if (ifd == 0) continue;
      if (ifd < 8 || std::find(seen.begin(), seen.end(), ifd) != seen.end() || seen.size() == kMaxDirectories)
        return Broken();
      seen.push_back(ifd);
      if (have < std::uint64_t{ifd} + 2) return Need(std::uint64_t{ifd} + 2);
      const std::uint16_t count = u16(ifd);
      if (count == 0 || count > kMaxEntries) return Broken();
      const std::uint64_t ifdEnd = std::uint64_t{ifd} + 2 + 12u * count + 4;
      if (have < ifdEnd) return Need(ifdEnd);
      end = std::max(end, ifdEnd);
      std::uint64_t offsets = 0, counts = 0, offsetsTag = 0;  // where the strip or tile arrays lie
      std::uint32_t pieces = 0, offsetType = 0, countType = 0;
      for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint64_t e = std::uint64_t{ifd} + 2 + 12u * i;
        const std::uint16_t tag = u16(e);
        const std::uint16_t type = u16(e + 2);
        const std::uint32_t n = u32(e + 4);
        const std::uint32_t unit = TypeBytes(type);
        if (unit == 0) continue;
        const std::uint64_t bytes = std::uint64_t{unit} * n;
        const std::uint64_t value = bytes <= 4 ? e + 8 : u32(e + 8);
        if (bytes > 4) end = std::max(end, value + bytes);
        if ((tag == 273 || tag == 324) && (type == 3 || type == 4)) {
          offsets = value, offsetsTag = tag, pieces = n, offsetType = type;
        } else if ((tag == 279 || tag == 325) && (type == 3 || type == 4)) {
          counts = value, countType = type;
          if (pieces != 0 && n != pieces) return Broken();
        } else if ((tag == 330 || tag == 34665 || tag == 34853 || tag == 40965) && (type == 4 || type == 13)) {
          if (bytes > 4 && have < value + bytes) return Need(value + bytes);
          for (std::uint32_t k = 0; k < n && k < kMaxDirectories; ++k) queue.push_back(u32(value + 4u * k));
        }
      }
      if (offsetsTag != 0 && counts != 0) {
        const std::uint64_t need = std::max(offsets + std::uint64_t{TypeBytes(offsetType)} * pieces,
                                            counts + std::uint64_t{TypeBytes(countType)} * pieces);
        if (have < need) return Need(need);
        for (std::uint32_t k = 0; k < pieces; ++k) {
          const std::uint64_t at = offsetType == 3 ? u16(offsets + 2u * k) : u32(offsets + 4u * k);
          const std::uint64_t length = countType == 3 ? u16(counts + 2u * k) : u32(counts + 4u * k);
          end = std::max(end, at + length);
        }
      }
      queue.push_back(u32(ifdEnd - 4));
    }
    return Size(end);
  }

 private:
  bool little_;
};

}  // namespace

std::unique_ptr<EndFinder> Tiff(const std::uint8_t* window) { return std::make_unique<TiffEnd>(window[0] == 'I'); }

}  // namespace mendora::ends
