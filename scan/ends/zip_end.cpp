// ZIP and the packages built on it: the end-of-central-directory record whose central
// directory ends right where the record starts; the file ends after the record's comment.
// Records of archives stored inside the file do not meet that test, as their offsets count
// from their own archive's start.
#include <cstring>

#include "scan/ends/ends.h"
#include "scan/file_types.h"

namespace mendora::ends {

namespace {

constexpr char kRecord[] = "PK\x05\x06";
constexpr std::size_t kSignatureBytes = sizeof kRecord - 1;
constexpr std::size_t kRecordBytes = 22;

class ZipEnd final : public EndFinder {
 public:
  EndStep Feed(const std::uint8_t* data, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      if (have_ >= kSignatureBytes) {
        record_[have_++] = data[i];
        if (have_ < kRecordBytes) continue;
        if (Closes()) return EndStep::Found(at_ + kRecordBytes + signature_bytes::Le16(record_, 20));
        have_ = 0;
        continue;
      }
      if (have_ == 0) {
        i = NextCandidate(data, i, n, kRecord);
        if (i == n) break;
      }
      have_ = data[i] == static_cast<std::uint8_t>(kRecord[have_]) ? have_ + 1 : data[i] == 'P' ? 1 : 0;
      if (have_ > 0) record_[have_ - 1] = data[i];
      if (have_ == kSignatureBytes) at_ = pos_ + i + 1 - kSignatureBytes;
    }
    pos_ += n;
    return EndStep::More();
  }

 private:
  bool Closes() const {
    using signature_bytes::Le16;
    using signature_bytes::Le32;
    const std::uint64_t directoryEnd = std::uint64_t{Le32(record_, 16)} + Le32(record_, 12);
    return Le16(record_, 4) == 0 && Le16(record_, 6) == 0 && Le16(record_, 8) == Le16(record_, 10) &&
           Le32(record_, 12) > 0 && directoryEnd == at_;
  }
  std::uint64_t pos_ = 0;
  std::uint64_t at_ = 0;    // where the record being read starts
  std::size_t have_ = 0;    // bytes of it read (or of the signature matched)
  std::uint8_t record_[kRecordBytes]{};
};

}  // namespace

std::unique_ptr<EndFinder> Zip(const std::uint8_t*) { return std::make_unique<ZipEnd>(); }

}  // namespace mendora::ends
