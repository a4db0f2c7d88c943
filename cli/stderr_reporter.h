// The receiver of a command's reports: log lines "KIND [LEVEL] TEXT" on stderr (LEVEL one of
// info, success, warning, error), and, while stderr is a terminal, a progress line set by
// position or advanced by steps, redrawn at most every 100 ms.
#pragma once

#include <chrono>
#include <cstdint>

#include "device/operation/report.h"

namespace mendora::cli {

class StderrReporter : public Reporter {
 public:
  // label names the progress line ("analyse").
  explicit StderrReporter(const char* label);

  void Log(const LogRecord& record) override;
  void ProgressRange(std::uint32_t total) override;
  void ProgressPosition(std::uint32_t index) override;
  void ProgressStep() override;
  void ProgressClose() override;

  // The highest level logged so far.
  std::uint8_t worstLevel() const { return worst_; }

 private:
  void Draw(bool force);
  void Clear();

  const char* label_;
  bool terminal_ = false;
  bool shown_ = false;
  std::uint32_t total_ = 0;
  std::uint32_t position_ = 0;
  std::uint8_t worst_ = kLogInfo;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace mendora::cli
