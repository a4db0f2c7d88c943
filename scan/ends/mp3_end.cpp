// MP3: an optional ID3v2 tag (its size in the header), then MPEG audio frames, each as long
// as its bit rate, sample rate and padding make it, while they keep the first frame's
// version, layer and sample rate and none is another stream's information frame; then an
// optional 128-byte ID3v1 tag. A frame test passing at a frame of the stream followed is a
// frame of this file, not a file of its own.
#include "scan/ends/ends.h"
#include "scan/ends/mpeg_audio.h"

namespace mendora::ends {

namespace {

class Mp3End final : public UnitWalker {
 public:
  Mp3End() : UnitWalker(10) {}

 protected:
  Next Unit(const std::uint8_t* head, std::size_t have, std::uint64_t at) override {
    if (at == 0 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
      const std::uint64_t size = (std::uint64_t{head[6]} << 21) | (std::uint64_t{head[7]} << 14) |
                                 (std::uint64_t{head[8]} << 7) | head[9];
      return Skip(10 + size + ((head[5] & 0x10) ? 10 : 0), 4);
    }
    if (head[0] == 'T' && head[1] == 'A' && head[2] == 'G' && frames_ > 0) return End(at + 128);
    const std::uint32_t length = MpegAudioFrameLength(head);
    if (length == 0 || (frames_ > 0 && !SameStream(head, first_))) return frames_ > 1 ? End(at) : Fail();
    if (frames_ > 0 && length >= kMpegAudioInfoReach) {
      if (have < kMpegAudioInfoReach) return Gather(kMpegAudioInfoReach);
      if (MpegAudioInfoFrame(head)) return frames_ > 1 ? End(at) : Fail();
    }
    if (frames_++ == 0)
      for (int i = 0; i < 4; ++i) first_[i] = head[i];
    return Skip(length, 4);
  }
  bool MayEndBetweenUnits(std::uint64_t) const override { return frames_ > 1; }

 public:
  bool Continues(const std::uint8_t* window) const override {
    return frames_ > 0 && BetweenUnits() && window[0] == 0xFF && SameStream(window, first_) &&
           !MpegAudioInfoFrame(window);
  }

 private:
  std::uint64_t frames_ = 0;
  std::uint8_t first_[4]{};
};

}  // namespace

std::unique_ptr<EndFinder> Mp3(const std::uint8_t*) { return std::make_unique<Mp3End>(); }

}  // namespace mendora::ends
