// FLAC: "fLaC", metadata blocks up to the one flagged last (STREAMINFO first), then audio
// frames. A frame states no length: it ends where the CRC-16 over its bytes, its own CRC
// included, comes to zero, and a frame header follows there (sync code, valid fields, its
// CRC-8, the next frame or sample number). The file ends after the frame that reaches the
// sample count STREAMINFO gives, or with no count after a frame of fewer samples than the
// stream's blocks (only the last one is short). A frame that grows past the largest frame
// size without checking leaves the file to the size rule.
#include <algorithm>
#include <array>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

constexpr std::array<std::uint16_t, 256> Crc16Table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1;
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}
constexpr auto kCrc16 = Crc16Table();

std::uint16_t Crc16(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ b) & 0xFF]);
}

std::uint8_t Crc8(const std::uint8_t* p, std::size_t n) {
  unsigned c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
  }
  return static_cast<std::uint8_t>(c);
}

constexpr std::size_t kMaxFrameHeader = 16;
// A frame's largest size when STREAMINFO does not say: 65535 samples of 8 channels of 32 bits.
constexpr std::uint64_t kLargestFrame = 65535ull * 8 * 4 + kMaxFrameHeader + 2;

// A frame header read from its first `have` bytes.
struct FrameHeader {
  enum class State : std::uint8_t { More, Valid, Invalid } state;
  std::size_t length = 0;       // Valid: the header's bytes, CRC-8 included
  bool variable = false;        // numbered by sample rather than by frame
  std::uint64_t number = 0;     // the frame or first sample number
  std::uint32_t blockSize = 0;  // samples per channel
};

FrameHeader ReadFrameHeader(const std::uint8_t* h, std::size_t have) {
  constexpr FrameHeader kMore{FrameHeader::State::More};
  constexpr FrameHeader kInvalid{FrameHeader::State::Invalid};
  if (have < 5) {
    if (h[0] != 0xFF || (have > 1 && (h[1] & 0xFE) != 0xF8)) return kInvalid;
    if (have > 2 && ((h[2] >> 4) == 0 || (h[2] & 0x0F) == 0x0F)) return kInvalid;
    if (have > 3 && ((h[3] >> 4) > 10 || ((h[3] >> 1) & 7) == 3 || (h[3] & 1) != 0)) return kInvalid;
    return kMore;
  }
  // The frame or sample number, coded as UTF-8 extended to 36 bits.
  std::size_t extra = 0;
  std::uint64_t number = h[4];
  if (h[4] >= 0x80) {
    if (h[4] < 0xC0 || h[4] == 0xFF) return kInvalid;
    while ((h[4] << (extra + 1)) & 0x80) ++extra;
    number = h[4] & (0x3F >> extra);
  }
  std::size_t at = 5 + extra;
  if (have < at) return kMore;
  for (std::size_t i = 5; i < at; ++i) {
    if ((h[i] & 0xC0) != 0x80) return kInvalid;
    number = number << 6 | (h[i] & 0x3F);
  }
  const unsigned sizeCode = h[2] >> 4;
  const unsigned rateCode = h[2] & 0x0F;
  const std::size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
  const std::size_t rateBytes = rateCode == 12 ? 1 : rateCode >= 13 ? 2 : 0;
  const std::size_t length = at + sizeBytes + rateBytes + 1;
  if (have < length) return kMore;
  if (Crc8(h, length - 1) != h[length - 1]) return kInvalid;
  FrameHeader f{FrameHeader::State::Valid, length, (h[1] & 1) != 0, number, 0};
  if (sizeCode == 1)
    f.blockSize = 192;
  else if (sizeCode <= 5)
    f.blockSize = 576u << (sizeCode - 2);
  else if (sizeCode == 6)
    f.blockSize = h[at] + 1u;
  else if (sizeCode == 7)
    f.blockSize = (static_cast<std::uint32_t>(h[at]) << 8 | h[at + 1]) + 1u;
  else
    f.blockSize = 256u << (sizeCode - 8);
  if (!f.variable && extra > 5) return kInvalid;  // frame numbers have at most 31 bits
  return f;
}

class FlacEnd final : public EndFinder {
 public:
  EndStep Feed(const std::uint8_t* data, std::size_t n) override {
    std::size_t i = 0;
    while (i < n) {
      if (phase_ == Phase::Frames) {
        const EndStep step = Frames(data + i, n - i);
        return step;
      }
      if (skip_ > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n - i));
        skip_ -= take;
        i += take;
        pos_ += take;
        continue;
      }
      const std::size_t take = std::min(want_ - have_, n - i);
      std::copy(data + i, data + i + take, head_.begin() + have_);
      have_ += take;
      i += take;
      pos_ += take;
      if (have_ < want_) break;
      if (!Metadata()) return EndStep::Failed();
    }
    return EndStep::More();
  }

 private:
  enum class Phase : std::uint8_t { Magic, BlockHeader, StreamInfo, Frames };

  // The bytes asked for have been gathered into head_.
  bool Metadata() {
    const std::uint8_t* h = head_.data();
    switch (phase_) {
      case Phase::Magic:
        if (!signature_bytes::At(h, 0, "fLaC")) return false;
        return Ask(Phase::BlockHeader, 4);
      case Phase::BlockHeader: {
        const unsigned type = h[0] & 0x7F;
        const std::uint32_t length = static_cast<std::uint32_t>(h[1]) << 16 | h[2] << 8 | h[3];
        last_ = (h[0] & 0x80) != 0;
        if (type == 127 || (blocks_ == 0) != (type == 0) || ++blocks_ > 4096) return false;
        if (type == 0) return length == 34 && Ask(Phase::StreamInfo, 34);
        skip_ = length;
        return last_ ? StartFrames() : Ask(Phase::BlockHeader, 4);
      }
      case Phase::StreamInfo:
        maxBlock_ = signature_bytes::Be16(h, 2);
        minFrame_ = static_cast<std::uint32_t>(h[4]) << 16 | h[5] << 8 | h[6];
        maxFrame_ = static_cast<std::uint32_t>(h[7]) << 16 | h[8] << 8 | h[9];
        total_ = (std::uint64_t{h[13] & 0x0Fu} << 32) | signature_bytes::Be32(h, 14);
        return last_ ? StartFrames() : Ask(Phase::BlockHeader, 4);
      case Phase::Frames:
        break;
    }
    return false;
  }
  bool Ask(Phase phase, std::size_t bytes) {
    phase_ = phase;
    want_ = bytes;
    have_ = 0;
    return true;
  }
  bool StartFrames() {
    phase_ = Phase::Frames;
    frameStart_ = pos_ + skip_;
    return true;
  }

  std::uint64_t MinFrame() const { return std::max<std::uint64_t>(minFrame_, headerLength_ + 2); }
  std::uint64_t MaxFrame() const { return maxFrame_ != 0 ? maxFrame_ : kLargestFrame; }

  EndStep Frames(const std::uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (skip_ > 0) {  // the rest of the last metadata block
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n - i));
        skip_ -= take;
        pos_ += take;
        i += take - 1;
        continue;
      }
      const std::uint8_t b = data[i];
      const bool first = frames_ == 0;
      // A header may begin where the frame so far checks, or must at the first frame.
      if (pending_ > 0 || first || (crc_ == 0 && b == 0xFF && pos_ - frameStart_ >= MinFrame())) {
        header_[pending_++] = b;
        const FrameHeader f = ReadFrameHeader(header_.data(), pending_);
        if (f.state == FrameHeader::State::Valid && f.number == (f.variable ? samples_ : frames_) &&
            (first || f.variable == variable_)) {
          const std::uint64_t at = pos_ + 1 - pending_;
          frameStart_ = at;
          headerLength_ = f.length;
          variable_ = f.variable;
          ++frames_;
          samples_ += f.blockSize;
          // Only the last frame of a stream of fixed blocks is short.
          lastFrame_ = total_ != 0 ? samples_ >= total_ : !variable_ && f.blockSize < maxBlock_;
          crc_ = 0;
          for (std::size_t k = 0; k < pending_; ++k) crc_ = Crc16(crc_, header_[k]);
          pending_ = 0;
          ++pos_;
          continue;
        }
        if (f.state != FrameHeader::State::More) {
          if (first) return EndStep::Failed();
          pending_ = 0;
        }
      }
      if (!first) crc_ = Crc16(crc_, b);
      ++pos_;
      const std::uint64_t length = pos_ - frameStart_;
      if (lastFrame_ && crc_ == 0 && length >= MinFrame()) return EndStep::Found(pos_);
      if (!first && pending_ == 0 && length > MaxFrame()) return EndStep::Failed();
    }
    return EndStep::More();
  }

  Phase phase_ = Phase::Magic;
  std::array<std::uint8_t, 34> head_{};
  std::size_t want_ = 4;
  std::size_t have_ = 0;
  std::uint64_t skip_ = 0;
  std::uint64_t pos_ = 0;  // bytes seen
  std::uint32_t blocks_ = 0;
  bool last_ = false;
  std::uint32_t minFrame_ = 0;
  std::uint32_t maxFrame_ = 0;
  std::uint64_t total_ = 0;  // samples per channel; 0 = not stated
  std::uint32_t maxBlock_ = 0;
  // The frames.
  std::array<std::uint8_t, kMaxFrameHeader> header_{};
  std::size_t pending_ = 0;  // bytes of a possible next header gathered
  std::uint64_t frameStart_ = 0;
  std::size_t headerLength_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t samples_ = 0;  // up to the end of the current frame
  std::uint16_t crc_ = 0;
  bool variable_ = false;
  bool lastFrame_ = false;
};

}  // namespace

std::unique_ptr<EndFinder> Flac(const std::uint8_t*) { return std::make_unique<FlacEnd>(); }

}  // namespace mendora::ends
