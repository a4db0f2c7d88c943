// Ogg: pages (27-byte header, segment table, data) while the capture pattern holds; the file
// ends after the page at which every logical stream begun in it has reached its end.
#include <algorithm>
#include <vector>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

constexpr std::size_t kMaxStreams = 64;

class OggEnd final : public UnitWalker {
 public:
  OggEnd() : UnitWalker(27) {}

 protected:
  Next Unit(const std::uint8_t* head, std::size_t have, std::uint64_t at) override {
    if (!inTable_) {
      if (!signature_bytes::At(head, 0, "OggS") || head[4] != 0) return Fail();
      segments_ = head[26];
      flags_ = head[5];
      serial_ = signature_bytes::Le32(head, 14);
      if (segments_ == 0) return Page(at, 27);
      table_ = 0;
      tableSeen_ = 0;
      inTable_ = true;
      return Skip(27, std::min<std::size_t>(segments_, kMaxHead));
    }
    // The segment table, in pieces of up to kMaxHead bytes.
    for (std::size_t i = 0; i < have; ++i) table_ += head[i];
    tableSeen_ += have;
    if (tableSeen_ < segments_) return Skip(have, std::min<std::size_t>(segments_ - tableSeen_, kMaxHead));
    inTable_ = false;
    return Page(at, have + table_);
  }

 private:
  // The page's last piece starts at `at` and runs `length` bytes to the page's end.
  Next Page(std::uint64_t at, std::uint64_t length) {
    if (flags_ & 2) open_.push_back(serial_);
    if (flags_ & 4) open_.erase(std::remove(open_.begin(), open_.end(), serial_), open_.end());
    if (open_.size() > kMaxStreams) return Fail();
    if ((flags_ & 4) && open_.empty()) return End(at + length);
    return Skip(length, 27);
  }
  std::vector<std::uint32_t> open_;  // streams begun and not ended
  std::uint32_t serial_ = 0;
  std::uint64_t table_ = 0;
  std::size_t tableSeen_ = 0;
  std::uint8_t segments_ = 0;
  std::uint8_t flags_ = 0;
  bool inTable_ = false;
};

}  // namespace

std::unique_ptr<EndFinder> Ogg(const std::uint8_t*) { return std::make_unique<OggEnd>(); }

}  // namespace mendora::ends
