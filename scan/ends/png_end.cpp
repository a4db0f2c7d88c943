// PNG: the eight-byte signature, then chunks (length, type, data, CRC) up to IEND.
#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

bool Letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class PngEnd final : public UnitWalker {
 public:
  PngEnd() : UnitWalker(8) {}

 protected:
  Next Unit(const std::uint8_t* head, std::size_t, std::uint64_t at) override {
    if (at == 0) return Skip(8, 8);
    const std::uint32_t length = signature_bytes::Be32(head, 0);
    if (length > 0x7FFFFFFFu || !Letter(head[4]) || !Letter(head[5]) || !Letter(head[6]) || !Letter(head[7]))
      return Fail();
    const std::uint64_t chunk = std::uint64_t{length} + 12;
    if (signature_bytes::At(head, 4, "IEND")) return End(at + chunk);
    return Skip(chunk, 8);
  }
};

}  // namespace

std::unique_ptr<EndFinder> Png(const std::uint8_t*) { return std::make_unique<PngEnd>(); }

}  // namespace mendora::ends
