// JPEG: marker segments skipped by their lengths; after each start of scan the entropy-coded
// data, in which a 0xFF byte is followed by 0x00 (a stuffed byte) or a restart marker, runs to
// the next marker; the file ends after the end-of-image marker.
#include <algorithm>
#include <cstring>

#include "scan/ends/ends.h"

namespace mendora::ends {

namespace {

class JpegEnd final : public EndFinder {
 public:
  EndStep Feed(const std::uint8_t* data, std::size_t n) override {
    const std::uint8_t* const end = data + n;
    const std::uint8_t* p = data;
    while (p < end) {
      switch (state_) {
        case State::Skip: {
          const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, static_cast<std::size_t>(end - p)));
          p += take;
          skip_ -= take;
          if (skip_ == 0) state_ = scan_ ? State::Entropy : State::MarkerStart;
          break;
        }
        case State::MarkerStart:
          if (*p++ != 0xFF) return EndStep::Failed();
          state_ = State::Marker;
          break;
        case State::Marker: {
          const std::uint8_t m = *p++;
          if (m == 0xFF) break;  // fill byte
          if (!started_) {
            if (m != 0xD8) return EndStep::Failed();
            started_ = true;
            state_ = State::MarkerStart;
            break;
          }
          if (m == 0xD9) return EndStep::Found(pos_ + static_cast<std::uint64_t>(p - data));
          if (m == 0x00 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) return EndStep::Failed();
          if (m == 0x01) {
            state_ = State::MarkerStart;
            break;
          }
          scan_ = m == 0xDA;
          state_ = State::LengthHigh;
          break;
        }
        case State::LengthHigh:
          length_ = static_cast<std::uint16_t>(*p++ << 8);
          state_ = State::LengthLow;
          break;
        case State::LengthLow:
          length_ = static_cast<std::uint16_t>(length_ | *p++);
          if (length_ < 2) return EndStep::Failed();
          skip_ = length_ - 2u;
          state_ = skip_ > 0 ? State::Skip : scan_ ? State::Entropy : State::MarkerStart;
          break;
        case State::Entropy: {
          const void* ff = std::memchr(p, 0xFF, static_cast<std::size_t>(end - p));
          if (ff == nullptr) {
            p = end;
            break;
          }
          p = static_cast<const std::uint8_t*>(ff) + 1;
          state_ = State::EntropyFF;
          break;
        }
        case State::EntropyFF: {
          const std::uint8_t m = *p;
          if (m == 0xFF) {
            ++p;
            break;
          }
          if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) {
            ++p;
            state_ = State::Entropy;
            break;
          }
          state_ = State::Marker;  // the marker byte is read there
          break;
        }
      }
    }
    pos_ += n;
    return EndStep::More();
  }

 private:
  enum class State : std::uint8_t { MarkerStart, Marker, LengthHigh, LengthLow, Skip, Entropy, EntropyFF };
  State state_ = State::MarkerStart;
  bool started_ = false;
  bool scan_ = false;  // the segment being read is a start of scan
  std::uint16_t length_ = 0;
  std::uint64_t skip_ = 0;
  std::uint64_t pos_ = 0;  // file offset of the piece being read
};

}  // namespace

// The start-of-image marker is the first marker read.
std::unique_ptr<EndFinder> Jpeg(const std::uint8_t*) {
  return std::make_unique<JpegEnd>();
}

}  // namespace mendora::ends
