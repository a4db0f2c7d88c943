// gzip: the member's header, its deflate stream, then the 8-byte trailer. Only inflating the
// stream shows where it ends; the file ends after the trailer once its CRC-32 and length
// match the inflated data (the inflater checks both, and the header's CRC when present).
// Inflating runs far below the rate a disk delivers, so a stream is followed through its first
// kMaxFollowed bytes only: a longer member keeps the size the next hit gives it, and the scan
// goes on at the disk's pace.
#include <zlib.h>

#include <algorithm>
#include <array>

#include "scan/ends/ends.h"

namespace mendora::ends {

namespace {

constexpr std::uint64_t kMaxFollowed = std::uint64_t{16} << 20;

class GzipEnd final : public EndFinder {
 public:
  GzipEnd() { ready_ = inflateInit2(&stream_, 15 + 16) == Z_OK; }
  ~GzipEnd() override {
    if (ready_) inflateEnd(&stream_);
  }
  GzipEnd(const GzipEnd&) = delete;
  GzipEnd& operator=(const GzipEnd&) = delete;

  EndStep Feed(const std::uint8_t* data, std::size_t n) override {
    if (!ready_ || consumed_ >= kMaxFollowed) return EndStep::Failed();
    // zlib counts in 32 bits at a time; hand it pieces that fit.
    while (n > 0) {
      const std::size_t piece = std::min<std::size_t>(n, 1u << 30);
      stream_.next_in = const_cast<Bytef*>(data);
      stream_.avail_in = static_cast<uInt>(piece);
      while (stream_.avail_in > 0) {
        stream_.next_out = out_.data();
        stream_.avail_out = static_cast<uInt>(out_.size());
        const int r = inflate(&stream_, Z_NO_FLUSH);
        if (r == Z_STREAM_END) return EndStep::Found(consumed_ + (piece - stream_.avail_in));
        if (r != Z_OK && r != Z_BUF_ERROR) return EndStep::Failed();
        if (r == Z_BUF_ERROR && stream_.avail_out != 0) break;
      }
      consumed_ += piece;
      data += piece;
      n -= piece;
    }
    return EndStep::More();
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
  std::uint64_t consumed_ = 0;
  std::array<Bytef, 64 * 1024> out_{};
};

}  // namespace

std::unique_ptr<EndFinder> Gzip(const std::uint8_t*) { return std::make_unique<GzipEnd>(); }

}  // namespace mendora::ends
