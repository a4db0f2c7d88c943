// XML: markup is followed tag by tag (declarations, processing instructions, comments and
// CDATA sections skipped, quoted attribute values read whole); the document ends after the
// tag that closes its root element, with the end-of-line after it.
#include "scan/ends/ends.h"
#include "scan/ends/text_end.h"

namespace mendora::ends {

namespace {

constexpr std::uint64_t kMaxDepth = 1u << 20;

class XmlEnd final : public EndFinder {
 public:
  EndStep Feed(const std::uint8_t* data, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = data[i];
      if (close_.Closed()) {
        const EndStep step = close_.Take(c);
        if (step.state != EndStep::State::More) return step;
        continue;
      }
      if (c == 0) return EndStep::Failed();  // not text
      switch (state_) {
        case State::Text:
          if (c == '<') state_ = State::Open;
          break;
        case State::Open:
          if (c == '?') state_ = State::Instruction;
          else if (c == '!') state_ = State::Bang, tail_ = 0;
          else if (c == '/') state_ = State::Tag, closing_ = true, last_ = 0;
          else state_ = State::Tag, closing_ = false, last_ = c;
          break;
        case State::Instruction:
          if (c == '>' && last_ == '?') state_ = State::Text;
          last_ = c;
          break;
        case State::Bang:
          // "<!--" opens a comment, "<![" a CDATA section, anything else a declaration.
          if (tail_ == 0 && c == '-') tail_ = 1;
          else if (tail_ == 1 && c == '-') state_ = State::Comment, tail_ = 0;
          else if (tail_ == 0 && c == '[') state_ = State::Data, tail_ = 0;
          else state_ = State::Declaration, tail_ = 0, last_ = c;
          if (state_ == State::Declaration && c == '>') state_ = State::Text;
          break;
        case State::Comment:
        case State::Data: {
          const std::uint8_t close = state_ == State::Comment ? '-' : ']';
          if (c == '>' && tail_ >= 2) state_ = State::Text;
          tail_ = c == close ? tail_ + 1 : 0;
          break;
        }
        case State::Declaration:
          // An internal subset in brackets may hold '>' of its own.
          if (c == '[') ++tail_;
          else if (c == ']' && tail_ > 0) --tail_;
          else if (c == '>' && tail_ == 0) state_ = State::Text;
          break;
        case State::Tag:
          if (c == '"' || c == '\'') {
            quote_ = c;
            state_ = State::Quoted;
          } else if (c == '>') {
            if (closing_) {
              if (depth_ == 0) return EndStep::Failed();
              --depth_;
            } else if (last_ != '/') {
              if (++depth_ > kMaxDepth) return EndStep::Failed();
            }
            state_ = State::Text;
            if (depth_ == 0) close_.Close(pos_ + i + 1);
          }
          last_ = c;
          break;
        case State::Quoted:
          if (c == quote_) state_ = State::Tag, last_ = c;
          break;
      }
    }
    pos_ += n;
    return EndStep::More();
  }
  std::uint64_t Stop(std::uint64_t) override { return close_.End(); }

 private:
  enum class State : std::uint8_t { Text, Open, Instruction, Bang, Comment, Data, Declaration, Tag, Quoted };
  State state_ = State::Text;
  bool closing_ = false;
  std::uint8_t last_ = 0;
  std::uint8_t quote_ = 0;
  std::uint64_t tail_ = 0;
  std::uint64_t depth_ = 0;
  std::uint64_t pos_ = 0;
  TextClose close_;
};

}  // namespace

std::unique_ptr<EndFinder> Xml(const std::uint8_t*) { return std::make_unique<XmlEnd>(); }

}  // namespace mendora::ends
