// Binary property lists: the file closes with a 32-byte trailer (five unused bytes and the
// sort version, all zero; the offset and reference sizes; the object count, the top object
// and the offset table's offset), and the offset table ends right where the trailer begins.
// The bytes are kept (up to BufferedParse::kCap) and every place such a trailer could end is
// tried in turn.
#include <vector>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

constexpr std::size_t kTrailer = 32;

bool IntSize(std::uint8_t n) { return n == 1 || n == 2 || n == 4 || n == 8; }

class BplistEnd final : public EndFinder {
 public:
  EndStep Feed(const std::uint8_t* data, std::size_t n) override {
    bytes_.insert(bytes_.end(), data, data + n);
    for (; tried_ <= bytes_.size(); ++tried_) {
      if (tried_ < 8 + kTrailer) continue;
      const std::uint8_t* t = bytes_.data() + tried_ - kTrailer;
      if (t[0] != 0 || t[5] != 0 || t[1] != 0 || t[2] != 0 || t[3] != 0 || t[4] != 0 || !IntSize(t[6]) ||
          !IntSize(t[7]))
        continue;
      const std::uint64_t objects = signature_bytes::Be64(t, 8);
      const std::uint64_t top = signature_bytes::Be64(t, 16);
      const std::uint64_t table = signature_bytes::Be64(t, 24);
      if (objects == 0 || objects > (1u << 28) || top >= objects || table < 8) continue;
      if (table + objects * t[6] + kTrailer == tried_) return EndStep::Found(tried_);
    }
    if (bytes_.size() > BufferedParse::kCap) return EndStep::Failed();
    return EndStep::More();
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t tried_ = 0;  // ends tried so far: every one below this
};

}  // namespace

std::unique_ptr<EndFinder> Bplist(const std::uint8_t*) { return std::make_unique<BplistEnd>(); }

}  // namespace mendora::ends
