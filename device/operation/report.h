// How workers report: log records, progress, the scan map and changes of a medium go to a
// receiver that the command line, the tests and the GUI each supply. Every call is synchronous:
// the receiver has handled the report when the call returns, so it may keep no reference to its
// arguments.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mendora {

struct DiskDevice;

enum LogLevel : std::uint8_t {
  kLogInfo = 0,
  kLogSuccess = 1,
  kLogWarning = 2,
  kLogError = 3,
};

// One line of the output pane. Texts are UTF-8.
struct LogRecord {
  std::uint8_t level = kLogInfo;
  std::string kind;  // an operation's name, or "warning", "error"
  std::string text;
};

// The fixed numbers of the reports, for receivers that forward them as messages.
enum ReportMessage : std::uint32_t {
  kMsgScanMapReport = 1125,
  kMsgLogRecord = 32700,
  kMsgProgressRange = 32701,
  kMsgProgressPos = 32702,
  kMsgProgressStep = 32705,
};

// A receiver of reports. Every method may be called from a worker thread; a receiver that
// hands reports to another thread must wait until they are handled there.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Log(const LogRecord& record) = 0;
  // The progress goes from 0 to total; the position becomes 0.
  virtual void ProgressRange(std::uint32_t /*total*/) {}
  virtual void ProgressPosition(std::uint32_t /*index*/) {}
  virtual void ProgressStep() {}
  // The operation is over; a progress display closes.
  virtual void ProgressClose() {}
  // Scan map: cleared with room for cellCount cells, then one cell per finished stretch.
  virtual void ScanMapReset(std::uint32_t /*cellCount*/) {}
  virtual void ScanMapCell(std::uint64_t /*stretchOffset*/) {}
  // The medium's partitions or scan results changed (a partition added or removed, results
  // reset). The receiver may read the medium during the call only: a window refills its
  // tree from it.
  virtual void DeviceChanged(const DiskDevice& /*device*/) {}
};

// Collects everything it receives, for tests and for callers that print afterwards.
class CollectingReporter : public Reporter {
 public:
  void Log(const LogRecord& record) override;
  void ProgressRange(std::uint32_t total) override;
  void ProgressPosition(std::uint32_t index) override;
  void ProgressStep() override;
  void ProgressClose() override;
  void ScanMapReset(std::uint32_t cellCount) override;
  void ScanMapCell(std::uint64_t stretchOffset) override;
  void DeviceChanged(const DiskDevice& device) override;

  std::vector<LogRecord> Records() const;
  // Forgets everything received so far.
  void Clear();
  // Texts of the records in order.
  std::vector<std::string> Lines() const;

  // Plain counters and values; read them only after the reporting thread has finished.
  std::uint32_t progressTotal = 0;
  std::vector<std::uint32_t> positions;
  std::uint32_t steps = 0;
  std::uint32_t closes = 0;
  std::uint32_t scanMapCells = 0;
  std::vector<std::uint64_t> scanMapOffsets;
  std::vector<std::string> changedDevices;  // display name of the medium, one per change

 private:
  mutable std::mutex lock_;
  std::vector<LogRecord> records_;
};

// The helpers below send one log record to out; a null out receives nothing.

void SendLog(Reporter* out, std::string_view kind, std::string_view text, std::uint8_t level);
// "<open error text>:<name>"; name is a device's display name or a file path.
void SendOpenError(Reporter* out, std::string_view kind, std::string_view name,
                   std::uint8_t level);
// "<read error text> <device name>,<offset in decimal>".
void SendReadError(Reporter* out, std::string_view kind, std::string_view deviceName,
                   std::int64_t offset, std::uint8_t level);
// "<partition found text>: <start> <size>", both already formatted as sizes.
void SendPartitionFound(Reporter* out, std::string_view kind, std::string_view startText,
                        std::string_view sizeText, std::uint8_t level);
// "<scan end text>".
void SendScanEnd(Reporter* out, std::string_view kind, std::uint8_t level);

void SendProgressRange(Reporter* out, std::uint32_t total);
void SendProgressPosition(Reporter* out, std::uint32_t index);
void SendProgressStep(Reporter* out);
void SendDeviceChanged(Reporter* out, const DiskDevice& device);

}  // namespace mendora
