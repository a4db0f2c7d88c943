// FLAC: "fLaC", metadata blocks up to the one flagged last (STREAMINFO first), then audio
// frames. A frame states no length: it ends where the CRC-16 over its bytes, its own CRC
// included, comes to zero, and a frame header follows there (sync code, valid fields, its
// CRC-8, the next frame or sample number). The file ends after the frame that reaches the
// sample count STREAMINFO gives, or with no count after a frame of fewer samples than the
// stream's blocks (only the last one is short). No header follows the last frame to confirm
// where its CRC comes to zero, and a CRC-16 passes through zero once in 64 KiB by chance, so
// its subframes are walked to the byte where it ends. A frame that grows past the largest
// frame size without checking leaves the file to the size rule.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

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
  unsigned channels = 0;        // channel assignment: 0-7 independent, 8-10 stereo with a side
  unsigned sampleBits = 0;      // 0: the stream's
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
  f.channels = h[3] >> 4;
  static constexpr std::array<unsigned, 8> kSampleBits{0, 8, 12, 0, 16, 20, 24, 32};
  f.sampleBits = kSampleBits[(h[3] >> 1) & 7];
  return f;
}

// Reads a frame's bits from its first byte, never past the bytes it was given.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t n) : data_(data), bits_(std::uint64_t{n} * 8) {}
  bool Skip(std::uint64_t bits) {
    if (bits > bits_ - at_) return Short();
    at_ += bits;
    return true;
  }
  bool Read(unsigned bits, std::uint32_t& out) {
    if (bits > bits_ - at_) return Short();
    out = 0;
    for (unsigned k = 0; k < bits; ++k, ++at_) out = out << 1 | ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1u);
    return true;
  }
  // The zero bits before the next one bit, and that bit.
  bool Unary(std::uint32_t& zeros) {
    zeros = 0;
    while (at_ < bits_) {
      if ((at_ & 7) == 0 && data_[at_ >> 3] == 0 && bits_ - at_ >= 8) {
        zeros += 8;
        at_ += 8;
        continue;
      }
      if ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1u) {
        ++at_;
        return true;
      }
      ++zeros;
      ++at_;
    }
    return Short();
  }
  std::uint64_t At() const { return at_; }
  // Whether a read failed for want of bytes rather than on what they said.
  bool RanShort() const { return short_; }

 private:
  bool Short() {
    short_ = true;
    return false;
  }
  const std::uint8_t* data_;
  std::uint64_t bits_;
  std::uint64_t at_ = 0;
  bool short_ = false;
};

// The residual of a subframe predicted from `order` samples.
bool SkipResidual(BitReader& bits, std::uint32_t blockSize, std::uint32_t order) {
  std::uint32_t method = 0, partitionOrder = 0;
  if (!bits.Read(2, method) || method > 1 || !bits.Read(4, partitionOrder)) return false;
  const unsigned paramBits = method == 0 ? 4 : 5;
  const std::uint32_t escape = (1u << paramBits) - 1;
  const std::uint32_t partitions = 1u << partitionOrder;
  if ((blockSize & (partitions - 1)) != 0 || (blockSize >> partitionOrder) < order) return false;
  for (std::uint32_t p = 0; p < partitions; ++p) {
    const std::uint32_t samples = (blockSize >> partitionOrder) - (p == 0 ? order : 0);
    std::uint32_t param = 0;
    if (!bits.Read(paramBits, param)) return false;
    if (param == escape) {
      std::uint32_t raw = 0;
      if (!bits.Read(5, raw) || !bits.Skip(std::uint64_t{raw} * samples)) return false;
      continue;
    }
    for (std::uint32_t k = 0; k < samples; ++k) {
      std::uint32_t zeros = 0;
      if (!bits.Unary(zeros) || !bits.Skip(param)) return false;
    }
  }
  return true;
}

// One subframe of samples `sampleBits` wide.
bool SkipSubframe(BitReader& bits, std::uint32_t blockSize, unsigned sampleBits) {
  std::uint32_t head = 0;
  if (!bits.Read(8, head) || (head & 0x80) != 0) return false;
  if ((head & 1) != 0) {  // bits the encoder found zero in every sample
    std::uint32_t wasted = 0;
    if (!bits.Unary(wasted) || wasted + 1 >= sampleBits) return false;
    sampleBits -= wasted + 1;
  }
  const unsigned type = (head >> 1) & 0x3F;
  if (type == 0) return bits.Skip(sampleBits);
  if (type == 1) return bits.Skip(std::uint64_t{sampleBits} * blockSize);
  if (type >= 8 && type <= 12) {
    const std::uint32_t order = type - 8;
    return bits.Skip(std::uint64_t{sampleBits} * order) && SkipResidual(bits, blockSize, order);
  }
  if (type >= 32) {
    const std::uint32_t order = type - 31;
    std::uint32_t precision = 0, shift = 0;
    if (!bits.Skip(std::uint64_t{sampleBits} * order) || !bits.Read(4, precision) || precision == 15 ||
        !bits.Read(5, shift))
      return false;
    return bits.Skip(std::uint64_t{precision + 1} * order) && SkipResidual(bits, blockSize, order);
  }
  return false;
}

// The length of the frame in frame[0, n), CRC-16 included, as its subframes give it:
// kLonger when they run past the bytes given, nullopt when they make no sense.
constexpr std::uint64_t kLonger = ~std::uint64_t{0};
std::optional<std::uint64_t> FrameLength(const std::uint8_t* frame, std::size_t n, const FrameHeader& f,
                                         unsigned streamBits) {
  const unsigned sampleBits = f.sampleBits != 0 ? f.sampleBits : streamBits;
  if (sampleBits == 0 || f.channels > 10) return std::nullopt;
  const unsigned channels = f.channels < 8 ? f.channels + 1 : 2;
  BitReader bits(frame, n);
  bool read = bits.Skip(std::uint64_t{f.length} * 8);
  for (unsigned c = 0; read && c < channels; ++c) {
    // The side channel of a stereo pair carries one bit more.
    const bool side = (f.channels == 8 && c == 1) || (f.channels == 9 && c == 0) || (f.channels == 10 && c == 1);
    read = SkipSubframe(bits, f.blockSize, sampleBits + (side ? 1 : 0));
  }
  if (!read) return bits.RanShort() ? std::optional{kLonger} : std::nullopt;
  const std::uint64_t length = (bits.At() + 7) / 8 + 2;
  return length <= n ? length : kLonger;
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
        streamBits_ = ((h[12] & 1u) << 4 | h[13] >> 4) + 1;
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

  // Whether the subframes of the last frame, whose CRC checks after the bytes so far, show
  // that the check is by chance and the frame goes on. Subframes that make no sense leave
  // the end where the CRC checks. A run of zero bytes keeps a CRC at zero, so a frame made to
  // do that is walked a bounded number of times, not once for every byte.
  bool LastFrameGoesOn() {
    if (walks_ == kMostWalks) return false;
    ++walks_;
    const auto length = FrameLength(lastBytes_.data(), lastBytes_.size(), lastHeader_, streamBits_);
    return length && *length == kLonger;
  }
  static constexpr unsigned kMostWalks = 64;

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
          if (lastFrame_) {
            lastHeader_ = f;
            lastBytes_.assign(header_.begin(), header_.begin() + static_cast<std::ptrdiff_t>(pending_));
            walks_ = 0;
          }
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
      if (lastFrame_) {
        lastBytes_.push_back(b);
        if (crc_ == 0 && length >= MinFrame() && !LastFrameGoesOn()) return EndStep::Found(pos_);
      }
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
  unsigned streamBits_ = 0;  // bits per sample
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
  FrameHeader lastHeader_{FrameHeader::State::Invalid};
  std::vector<std::uint8_t> lastBytes_;  // the last frame's so far
  unsigned walks_ = 0;
};

}  // namespace

std::unique_ptr<EndFinder> Flac(const std::uint8_t*) { return std::make_unique<FlacEnd>(); }

}  // namespace mendora::ends
