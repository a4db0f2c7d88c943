// MPEG program streams: pack headers (MPEG-1 or MPEG-2, with its stuffing) and packets that
// state their length, up to the program end code 00 00 01 B9; a stream without one ends
// where the next bytes are no start code.
#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

class MpegPsEnd final : public UnitWalker {
 public:
  MpegPsEnd() : UnitWalker(4) {}

 protected:
  Next Unit(const std::uint8_t* head, std::size_t have, std::uint64_t at) override {
    if (head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] < 0xB9) return units_ > 1 ? End(at) : Fail();
    if (head[3] == 0xB9) return End(at + 4);
    ++units_;
    if (head[3] == 0xBA) {
      if (have < 5) return Gather(5);
      if ((head[4] & 0xF0) == 0x20) return Skip(12, 4);  // MPEG-1
      if ((head[4] & 0xC0) != 0x40) return Fail();
      if (have < 14) return Gather(14);
      return Skip(14u + (head[13] & 7), 4);
    }
    if (have < 6) return Gather(6);
    return Skip(6u + signature_bytes::Be16(head, 4), 4);
  }
  bool MayEndBetweenUnits(std::uint64_t) const override { return units_ > 1; }

 private:
  std::uint64_t units_ = 0;
};

}  // namespace

std::unique_ptr<EndFinder> MpegPs(const std::uint8_t*) { return std::make_unique<MpegPsEnd>(); }

}  // namespace mendora::ends
