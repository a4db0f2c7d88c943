#include "cli/stderr_reporter.h"

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>

#include "device/text_codec.h"

namespace mendora::cli {

namespace {

const char* LevelName(std::uint8_t level) {
  switch (level) {
    case kLogInfo: return "info";
    case kLogSuccess: return "success";
    case kLogWarning: return "warning";
    case kLogError: return "error";
  }
  return "level?";
}

}  // namespace

StderrReporter::StderrReporter(const char* label) : label_(label), terminal_(::isatty(2) == 1) {}

void StderrReporter::Log(const LogRecord& record) {
  Clear();
  worst_ = std::max(worst_, record.level);
  fmt::print(stderr, "{} [{}] {}\n", SanitizeUtf8(record.kind), LevelName(record.level),
             SanitizeUtf8(record.text));
}

void StderrReporter::ProgressRange(std::uint32_t total) {
  total_ = total;
  position_ = 0;
  Draw(true);
}

void StderrReporter::ProgressPosition(std::uint32_t index) {
  position_ = index;
  Draw(false);
}

void StderrReporter::ProgressStep() {
  if (position_ < total_) ++position_;
  Draw(position_ == total_);
}

void StderrReporter::ProgressClose() { Clear(); }

void StderrReporter::Draw(bool force) {
  if (!terminal_ || total_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  fmt::print(stderr, "\r{}: {}% ({}/{})", label_, 100ull * position_ / total_, position_, total_);
  std::fflush(stderr);
  shown_ = true;
}

void StderrReporter::Clear() {
  if (!shown_) return;
  fmt::print(stderr, "\r\033[K");
  shown_ = false;
}

}  // namespace mendora::cli
