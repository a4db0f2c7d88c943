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
  ClearProgressLine();
  worst_ = std::max(worst_, record.level);
  fmt::print(stderr, "{} [{}] {}\n", SanitizeUtf8(record.kind), LevelName(record.level),
             SanitizeUtf8(record.text));
}

void StderrReporter::ProgressRange(std::uint32_t total) {
  total_ = total;
  ProgressPosition(0);
}

void StderrReporter::ProgressPosition(std::uint32_t index) {
  if (!terminal_ || total_ == 0) return;
  fmt::print(stderr, "\r{}: {}/{}", label_, index, total_);
  std::fflush(stderr);
  progressShown_ = true;
}

void StderrReporter::ProgressClose() { ClearProgressLine(); }

void StderrReporter::ClearProgressLine() {
  if (!progressShown_) return;
  fmt::print(stderr, "\r\033[K");
  progressShown_ = false;
}

}  // namespace mendora::cli
