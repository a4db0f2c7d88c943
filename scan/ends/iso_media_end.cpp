// MP4, MOV, 3GP: top-level boxes, each stating its length (32 bits, or 64 after the type).
// There is no closing box: the file ends where the next bytes are not a top-level box, once
// the movie box has been seen.
#include <cstring>
#include <string_view>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

bool TopLevelBox(const std::uint8_t* type) {
  static constexpr std::string_view kTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta",
                                                "pdin", "moof", "mfra", "sidx", "styp", "ssix", "prft", "emsg",
                                                "pnot", "junk", "udta", "beam"};
  for (std::string_view t : kTypes)
    if (std::memcmp(type, t.data(), 4) == 0) return true;
  return false;
}

class IsoMediaEnd final : public UnitWalker {
 public:
  IsoMediaEnd() : UnitWalker(8) {}

 protected:
  Next Unit(const std::uint8_t* head, std::size_t have, std::uint64_t at) override {
    if (!TopLevelBox(head + 4)) return movie_ && at > 0 ? End(at) : Fail();
    std::uint64_t length = signature_bytes::Be32(head, 0);
    if (length == 1) {
      if (have < 16) return Gather(16);
      length = signature_bytes::Be64(head, 8);
      if (length < 16) return Fail();
    } else if (length < 8) {
      return Fail();  // 0 runs to the end of the medium: no end to find
    }
    if (std::memcmp(head + 4, "moov", 4) == 0) movie_ = true;
    return Skip(length, 8);
  }
  bool MayEndBetweenUnits(std::uint64_t) const override { return movie_; }

 private:
  bool movie_ = false;
};

}  // namespace

std::unique_ptr<EndFinder> IsoMedia(const std::uint8_t*) { return std::make_unique<IsoMediaEnd>(); }

}  // namespace mendora::ends
