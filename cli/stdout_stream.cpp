#include "cli/stdout_stream.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "device/write_all.h"

namespace mendora::cli {

void StdoutStream::Write() {
  if (error_ == 0 && !text_.empty() && !WriteAll(STDOUT_FILENO, text_.data(), text_.size())) error_ = errno;
  text_.clear();
}

bool StdoutStream::Finish() {
  Write();
  return error_ == 0;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace mendora::cli
