// The closing of a text format and the end-of-line ("\n" or "\r\n") that may follow it.
#pragma once

#include <cstdint>

#include "scan/ends/end_finder.h"

namespace mendora::ends {

class TextClose {
 public:
  bool Closed() const { return end_ != 0; }
  // The closing byte ends before `end`.
  void Close(std::uint64_t end) {
    end_ = end;
    state_ = 2;
  }
  // A byte after the closing: More while it belongs to the end-of-line, then Found.
  EndStep Take(std::uint8_t c) {
    const bool taken = (c == '\n' && state_ != 0) || (c == '\r' && state_ == 2);
    if (!taken) return EndStep::Found(end_);
    ++end_;
    state_ = c == '\r' ? 1 : 0;
    return state_ == 0 ? EndStep::Found(end_) : EndStep::More();
  }
  // The end when the bytes stop here: after the closing, 0 before it.
  std::uint64_t End() const { return end_; }

 private:
  std::uint64_t end_ = 0;
  int state_ = 0;  // 2: nothing taken yet, 1: after "\r"
};

}  // namespace mendora::ends
