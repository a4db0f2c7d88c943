// A receiver in front of another that counts the error records passing through it.
#pragma once

#include <cstdint>

#include "device/operation/report.h"

namespace mendora {

class CountingReporter : public Reporter {
 public:
  explicit CountingReporter(Reporter* next) : next_(next) {}
  void Log(const LogRecord& record) override {
    if (record.level == kLogError) ++errors;
    if (forward && next_) next_->Log(record);
  }
  std::uint64_t errors = 0;
  bool forward = true;  // false: records are counted only

 private:
  Reporter* next_;
};

}  // namespace mendora
