#include "scan/ends/end_finder.h"

#include <algorithm>
#include <cstring>

namespace mendora {

EndStep UnitWalker::Feed(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    if (skip_ > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n));
      skip_ -= take;
      data += take;
      n -= take;
      if (skip_ == 0) have_ = 0;
      continue;
    }
    const std::size_t take = std::min(want_ - have_, n);
    std::memcpy(head_ + have_, data, take);
    have_ += take;
    data += take;
    n -= take;
    if (have_ < want_) break;
    const Next next = Unit(head_, have_, unitStart_);
    switch (next.kind) {
      case Next::Kind::Gather:
        if (next.count <= have_ || next.count > kMaxHead) return EndStep::Failed();
        want_ = static_cast<std::size_t>(next.count);
        break;
      case Next::Kind::Skip:
        if (next.count < have_ || next.head == 0 || next.head > kMaxHead) return EndStep::Failed();
        skip_ = next.count - have_;
        unitStart_ += next.count;
        want_ = next.head;
        if (skip_ == 0) have_ = 0;
        break;
      case Next::Kind::End:
        return EndStep::Found(next.count);
      case Next::Kind::Fail:
        return EndStep::Failed();
    }
  }
  return EndStep::More();
}

std::uint64_t UnitWalker::Stop(std::uint64_t fed) {
  // Only between units: the bytes of the next one's header seen so far lie past the end.
  (void)fed;
  if (skip_ == 0 && have_ < want_ && unitStart_ > 0 && MayEndBetweenUnits(unitStart_))
    return unitStart_;
  return 0;
}

EndStep BufferedParse::Feed(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    if (need_ > kCap) return EndStep::Failed();
    const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(need_) - std::min<std::size_t>(bytes_.size(), need_));
    bytes_.insert(bytes_.end(), data, data + take);
    data += take;
    n -= take;
    if (bytes_.size() < need_) continue;
    const Result r = Parse(bytes_.data(), bytes_.size());
    if (r.size > 0) return EndStep::Found(r.size);
    if (r.need <= bytes_.size()) return EndStep::Failed();
    need_ = r.need;
  }
  return EndStep::More();
}

}  // namespace mendora
