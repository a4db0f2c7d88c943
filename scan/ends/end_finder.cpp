#include "scan/ends/end_finder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mendora {

std::size_t NextPair(const std::uint8_t* data, std::size_t from, std::size_t n, std::uint8_t first,
                     std::uint8_t second) {
  std::size_t i = from;
#if defined(__SSE2__)
  // 64 bytes at a time: a mask of the bytes equal to `first`, one of those equal to `second`.
  const __m128i a = _mm_set1_epi8(static_cast<char>(first));
  const __m128i b = _mm_set1_epi8(static_cast<char>(second));
  const auto masks = [&](const std::uint8_t* p, std::uint64_t& ma, std::uint64_t& mb) {
    ma = mb = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      ma |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, a)))) << (16 * k);
      mb |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, b)))) << (16 * k);
    }
  };
  for (; i + 64 < n; i += 64) {
    std::uint64_t ma, mb;
    masks(data + i, ma, mb);
    const std::uint64_t pairs = ma & ((mb >> 1) | (std::uint64_t{data[i + 64] == second} << 63));
    if (pairs != 0) return i + static_cast<std::size_t>(__builtin_ctzll(pairs));
  }
#endif
  for (; i + 1 < n; ++i)
    if (data[i] == first && data[i + 1] == second) return i;
  return i < n && data[i] == first ? i : n;
}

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
