// PDF: every incremental update closes with its own %%EOF, so the file ends after the last
// one, with the end-of-line that follows it. An update starts with an object number, a
// cross-reference section or a comment; anything else after an %%EOF (and white space)
// ends the file there, and the bytes stopping ends it after the last %%EOF seen.
#include <cstring>

#include "scan/ends/ends.h"

namespace mendora::ends {

namespace {

constexpr char kMarker[] = "%%EOF";
constexpr std::size_t kMarkerBytes = sizeof kMarker - 1;
constexpr std::size_t kMaxBlank = 4096;

class PdfEnd final : public EndFinder {
 public:
  EndStep Feed(const std::uint8_t* data, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      if (matched_ == 0 && eol_ == 0 && !peek_) {
        i = NextCandidate(data, i, n, kMarker);
        if (i == n) break;
      }
      const std::uint8_t c = data[i];
      if (eol_ > 0) {
        // At most "\r\n" after the marker.
        if ((c == '\n' && (eol_ == 2 || last_ == '\r')) || (c == '\r' && eol_ == 2)) {
          ++end_;
          last_ = c;
          eol_ = c == '\n' ? 0 : eol_ - 1;
          continue;
        }
        eol_ = 0;
      }
      if (peek_) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
          if (++blank_ > kMaxBlank) return EndStep::Found(end_);
          continue;
        }
        if ((c < '0' || c > '9') && c != 'x' && c != '%') return EndStep::Found(end_);
        peek_ = false;
      }
      matched_ = c == static_cast<std::uint8_t>(kMarker[matched_]) ? matched_ + 1 : c == '%' ? 1 : 0;
      if (matched_ == kMarkerBytes) {
        end_ = pos_ + i + 1;
        eol_ = 2;
        last_ = 0;
        matched_ = 0;
        peek_ = true;
        blank_ = 0;
      }
    }
    pos_ += n;
    return EndStep::More();
  }
  std::uint64_t Stop(std::uint64_t) override { return end_; }

 private:
  std::uint64_t pos_ = 0;
  std::uint64_t end_ = 0;   // after the last marker and its end-of-line
  std::size_t matched_ = 0;  // marker bytes matched so far
  int eol_ = 0;              // end-of-line bytes that may still follow the last marker
  std::uint8_t last_ = 0;
  bool peek_ = false;        // after a marker: what follows says whether an update comes
  std::size_t blank_ = 0;    // white space after the marker's end-of-line
};

}  // namespace

std::unique_ptr<EndFinder> Pdf(const std::uint8_t*) { return std::make_unique<PdfEnd>(); }

}  // namespace mendora::ends
