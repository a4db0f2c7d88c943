// PSD: the header, then three sections that state their lengths (colour mode data, image
// resources, layers and masks), then the merged image: raw (channels × height × row bytes)
// or run-length coded, where a table of the coded rows' byte counts precedes the rows.
#include <algorithm>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

class PsdEnd final : public UnitWalker {
 public:
  PsdEnd() : UnitWalker(26) {}

 protected:
  Next Unit(const std::uint8_t* head, std::size_t have, std::uint64_t at) override {
    using signature_bytes::Be16;
    using signature_bytes::Be32;
    switch (expect_) {
      case Expect::Header: {
        const std::uint64_t channels = Be16(head, 12);
        const std::uint64_t width = Be32(head, 18);
        const std::uint16_t depth = Be16(head, 22);
        height_ = Be32(head, 14);
        if (channels == 0 || channels > 56 || height_ == 0 || width == 0 || (depth != 1 && depth != 8 && depth != 16 && depth != 32))
          return Fail();
        rows_ = channels * height_;
        rowBytes_ = (width * depth + 7) / 8;
        expect_ = Expect::Section;
        return Skip(26, 4);
      }
      case Expect::Section:
        if (++sections_ == 3) expect_ = Expect::Compression;
        return Skip(4 + std::uint64_t{Be32(head, 0)}, sections_ == 3 ? 2 : 4);
      case Expect::Compression:
        if (Be16(head, 0) == 0) return End(at + 2 + rows_ * rowBytes_);
        if (Be16(head, 0) != 1) return Fail();
        expect_ = Expect::Counts;
        return Skip(2, Piece());
      case Expect::Counts:
        for (std::size_t i = 0; i + 1 < have; i += 2) coded_ += Be16(head, i);
        counted_ += have / 2;
        if (counted_ < rows_) return Skip(have, Piece());
        return End(at + have + coded_);
    }
    return Fail();
  }

 private:
  // The next piece of the byte-count table: whole counts, at most kMaxHead bytes.
  std::size_t Piece() const { return static_cast<std::size_t>(std::min<std::uint64_t>(rows_ - counted_, kMaxHead / 2) * 2); }

  enum class Expect : std::uint8_t { Header, Section, Compression, Counts };
  Expect expect_ = Expect::Header;
  int sections_ = 0;
  std::uint64_t height_ = 0;
  std::uint64_t rows_ = 0;      // coded rows: channels × height
  std::uint64_t rowBytes_ = 0;
  std::uint64_t counted_ = 0;   // rows whose byte count has been read
  std::uint64_t coded_ = 0;     // their bytes
};

}  // namespace

std::unique_ptr<EndFinder> Psd(const std::uint8_t*) { return std::make_unique<PsdEnd>(); }

}  // namespace mendora::ends
