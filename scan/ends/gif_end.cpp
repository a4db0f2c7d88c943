// GIF: header and logical screen descriptor with its colour table, then blocks: extensions
// and images (descriptor, colour table, code size) followed by data sub-blocks, up to the
// trailer byte 0x3B.
#include "scan/ends/ends.h"

namespace mendora::ends {

namespace {

std::uint64_t ColourTable(std::uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

class GifEnd final : public UnitWalker {
 public:
  GifEnd() : UnitWalker(13) {}

 protected:
  Next Unit(const std::uint8_t* head, std::size_t have, std::uint64_t at) override {
    switch (expect_) {
      case Expect::Screen:
        expect_ = Expect::Block;
        return Skip(13 + ColourTable(head[10]), 1);
      case Expect::Block:
        if (head[0] == 0x3B) return End(at + 1);
        if (head[0] == 0x21) {
          if (have < 2) return Gather(2);
          expect_ = Expect::SubBlock;
          return Skip(2, 1);
        }
        if (head[0] == 0x2C) {
          if (have < 10) return Gather(10);
          // The code size byte follows the descriptor and its colour table.
          expect_ = Expect::SubBlock;
          return Skip(10 + ColourTable(head[9]) + 1, 1);
        }
        return Fail();
      case Expect::SubBlock:
        if (head[0] == 0) expect_ = Expect::Block;
        return Skip(1u + head[0], 1);
    }
    return Fail();
  }

 private:
  enum class Expect : std::uint8_t { Screen, Block, SubBlock };
  Expect expect_ = Expect::Screen;
};

}  // namespace

std::unique_ptr<EndFinder> Gif(const std::uint8_t*) { return std::make_unique<GifEnd>(); }

}  // namespace mendora::ends
