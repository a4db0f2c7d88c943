// The receiver of a command's reports: log lines with their kind and level on stderr, and a
// progress line while stderr is a terminal.
#pragma once

#include <cstdint>

#include "device/report.h"

namespace mendora::cli {

class StderrReporter : public Reporter {
 public:
  // label names the progress line ("analyse").
  explicit StderrReporter(const char* label);

  // "KIND [LEVEL] TEXT", LEVEL one of info, success, warning, error.
  void Log(const LogRecord& record) override;
  void ProgressRange(std::uint32_t total) override;
  void ProgressPosition(std::uint32_t index) override;
  void ProgressClose() override;

  // The highest level logged so far.
  std::uint8_t worstLevel() const { return worst_; }

 private:
  void ClearProgressLine();

  const char* label_;
  bool terminal_ = false;
  bool progressShown_ = false;
  std::uint32_t total_ = 0;
  std::uint8_t worst_ = kLogInfo;
};

}  // namespace mendora::cli
