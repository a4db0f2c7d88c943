// Standard output written in large pieces while it is made, so that a listing of any length
// holds only one piece in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mendora::cli {

class StdoutStream {
 public:
  StdoutStream() { text_.reserve(2 * kPieceBytes); }
  ~StdoutStream() { Finish(); }
  StdoutStream(const StdoutStream&) = delete;
  StdoutStream& operator=(const StdoutStream&) = delete;

  // Append to this, then call Flush() once a line or record is whole.
  std::string& text() { return text_; }
  // Writes what is held once it makes a piece.
  void Flush() {
    if (text_.size() >= kPieceBytes) Write();
  }
  // Writes the rest; false once any write failed (error() says why; later text is dropped).
  bool Finish();
  int error() const { return error_; }

 private:
  static constexpr std::size_t kPieceBytes = 1 << 16;
  void Write();

  std::string text_;
  int error_ = 0;
};

// Appends text as a JSON string, quoted and escaped as nlohmann::json dumps valid UTF-8 without
// ensure_ascii: '"', '\\' and the control characters below 0x20, nothing else.
void AppendJsonString(std::string& out, std::string_view text);

// Appends a number in decimal.
void AppendNumber(std::string& out, std::uint64_t value);

}  // namespace mendora::cli
