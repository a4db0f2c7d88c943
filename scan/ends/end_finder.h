// Finding where a carved file ends from its own structure. The file-type scan reads a medium
// once, in order, so a finder never looks back: it is handed the file's bytes piece by piece,
// from its first byte, and keeps what it needs to remember in a small state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace mendora {

// What a finder has learnt after a piece.
struct EndStep {
  enum class State : std::uint8_t { More, Found, Failed };
  State state = State::More;
  std::uint64_t size = 0;  // Found: the file's size, which may lie beyond the bytes seen so far

  static EndStep More() { return {}; }
  static EndStep Found(std::uint64_t size) { return {State::Found, size}; }
  static EndStep Failed() { return {State::Failed, 0}; }
};

class EndFinder {
 public:
  virtual ~EndFinder() = default;
  // The file's next n bytes. Once it returns Found or Failed it is handed nothing more.
  virtual EndStep Feed(const std::uint8_t* data, std::size_t n) = 0;
  // The bytes stop after `fed` of them (another file begins there, or the scanned range
  // ends): the size the structure gives for a file ending there, or 0 when it gives none.
  virtual std::uint64_t Stop(std::uint64_t fed) {
    (void)fed;
    return 0;
  }
  // Whether a hit of the file's own type where the bytes handed so far end, whose first bytes
  // are `window`, is the next unit of this file rather than a file of its own.
  virtual bool Continues(const std::uint8_t* window) const {
    (void)window;
    return false;
  }
};

// Where a search for `pattern` in data[from, n) goes on byte by byte: at the next place its
// first two bytes occur, or at a last byte equal to its first, or n. Random data holds such a
// pair once in 64 KiB, a single byte once in 256, so the search rarely stops in vain.
std::size_t NextPair(const std::uint8_t* data, std::size_t from, std::size_t n, std::uint8_t first, std::uint8_t second);
template <std::size_t N>
std::size_t NextCandidate(const std::uint8_t* data, std::size_t from, std::size_t n, const char (&pattern)[N]) {
  static_assert(N > 2);
  return NextPair(data, from, n, static_cast<std::uint8_t>(pattern[0]), static_cast<std::uint8_t>(pattern[1]));
}

// Makes the finder for a file whose first bytes (the signature test's window) are `window`.
using EndRule = std::unique_ptr<EndFinder> (*)(const std::uint8_t* window);

// A format read as a sequence of units whose headers say how long they are. The walker
// gathers a unit's first bytes, asks Unit what they mean and skips the rest of it.
class UnitWalker : public EndFinder {
 public:
  EndStep Feed(const std::uint8_t* data, std::size_t n) final;
  std::uint64_t Stop(std::uint64_t fed) final;

 protected:
  static constexpr std::size_t kMaxHead = 64;
  struct Next {
    enum class Kind : std::uint8_t { Gather, Skip, End, Fail };
    Kind kind;
    std::uint64_t count;  // Gather: header bytes wanted; Skip: the unit's length; End: file size
    std::size_t head;     // Skip: header bytes the next unit begins with
  };
  static Next Gather(std::size_t bytes) { return {Next::Kind::Gather, bytes, 0}; }
  static Next Skip(std::uint64_t unitLength, std::size_t nextHead) { return {Next::Kind::Skip, unitLength, nextHead}; }
  static Next End(std::uint64_t size) { return {Next::Kind::End, size, 0}; }
  static Next Fail() { return {Next::Kind::Fail, 0, 0}; }

  explicit UnitWalker(std::size_t firstHead) : want_(firstHead) {}
  // Whether the bytes handed so far end where a unit ends and no byte of the next one is seen.
  bool BetweenUnits() const { return skip_ == 0 && have_ == 0 && unitStart_ > 0; }
  // The first `have` bytes of the unit at file offset `at` (have is what was last asked for).
  virtual Next Unit(const std::uint8_t* head, std::size_t have, std::uint64_t at) = 0;
  // Whether a file may end at `at`, between two units, when the bytes stop there.
  virtual bool MayEndBetweenUnits(std::uint64_t at) const {
    (void)at;
    return false;
  }

 private:
  std::uint64_t unitStart_ = 0;
  std::uint64_t skip_ = 0;  // bytes of the current unit still to pass
  std::size_t want_;
  std::size_t have_ = 0;
  std::uint8_t head_[kMaxHead]{};
};

// A format whose structure points anywhere in the file: the bytes are kept (up to a cap) and
// Parse reads them again whenever it has what it last asked for.
class BufferedParse : public EndFinder {
 public:
  // Files whose structure lies further in than this are left to the size rule.
  static constexpr std::size_t kCap = 16u << 20;
  EndStep Feed(const std::uint8_t* data, std::size_t n) final;

 protected:
  struct Result {
    std::uint64_t need = 0;  // > 0: the bytes up to here are needed
    std::uint64_t size = 0;  // > 0: the file's size
  };
  static Result Need(std::uint64_t bytes) { return {bytes, 0}; }
  static Result Size(std::uint64_t bytes) { return {0, bytes}; }
  static Result Broken() { return {}; }
  explicit BufferedParse(std::uint64_t firstNeed) : need_(firstNeed) {}
  virtual Result Parse(const std::uint8_t* file, std::size_t have) const = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t need_;
};

}  // namespace mendora
