// RTF: groups in braces, a backslash escaping the byte after it; the document ends after the
// brace that closes its outer group, with the end-of-line after it.
#include "scan/ends/ends.h"
#include "scan/ends/text_end.h"

namespace mendora::ends {

namespace {

class RtfEnd final : public EndFinder {
 public:
  EndStep Feed(const std::uint8_t* data, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = data[i];
      if (close_.Closed()) {
        const EndStep step = close_.Take(c);
        if (step.state != EndStep::State::More) return step;
        continue;
      }
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '{') {
        ++depth_;
      } else if (c == '}') {
        if (depth_ == 0) return EndStep::Failed();
        if (--depth_ == 0) close_.Close(pos_ + i + 1);
      } else if (c == 0) {
        return EndStep::Failed();
      }
    }
    pos_ += n;
    return EndStep::More();
  }
  std::uint64_t Stop(std::uint64_t) override { return close_.End(); }

 private:
  bool escaped_ = false;
  std::uint64_t depth_ = 0;
  std::uint64_t pos_ = 0;
  TextClose close_;
};

}  // namespace

std::unique_ptr<EndFinder> Rtf(const std::uint8_t*) { return std::make_unique<RtfEnd>(); }

}  // namespace mendora::ends
