#include "device/operation/report.h"

#include "device/disk_device.h"
#include "device/language_table.h"

namespace mendora {

void CollectingReporter::Log(const LogRecord& record) {
  std::lock_guard<std::mutex> guard(lock_);
  records_.push_back(record);
}
void CollectingReporter::ProgressRange(std::uint32_t total) {
  progressTotal = total;
  positions.clear();
}
void CollectingReporter::ProgressPosition(std::uint32_t index) { positions.push_back(index); }
void CollectingReporter::ProgressStep() { ++steps; }
void CollectingReporter::ProgressClose() { ++closes; }
void CollectingReporter::ScanMapReset(std::uint32_t cellCount) {
  scanMapCells = cellCount;
  scanMapOffsets.clear();
}
void CollectingReporter::ScanMapCell(std::uint64_t stretchOffset) {
  scanMapOffsets.push_back(stretchOffset);
}
void CollectingReporter::DeviceChanged(const DiskDevice& device) {
  changedDevices.push_back(device.displayName);
}

std::vector<LogRecord> CollectingReporter::Records() const {
  std::lock_guard<std::mutex> guard(lock_);
  return records_;
}

void CollectingReporter::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  records_.clear();
  progressTotal = 0;
  positions.clear();
  steps = 0;
  closes = 0;
  scanMapCells = 0;
  scanMapOffsets.clear();
  changedDevices.clear();
}

std::vector<std::string> CollectingReporter::Lines() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> lines;
  lines.reserve(records_.size());
  for (const LogRecord& r : records_) lines.push_back(r.text);
  return lines;
}

void SendLog(Reporter* out, std::string_view kind, std::string_view text, std::uint8_t level) {
  if (!out) return;
  const LogRecord record{level, std::string(kind), std::string(text)};
  out->Log(record);
}

void SendOpenError(Reporter* out, std::string_view kind, std::string_view name,
                   std::uint8_t level) {
  std::string text(LanguageText(kTextOpenError));
  text += ':';
  text += name;
  SendLog(out, kind, text, level);
}

void SendReadError(Reporter* out, std::string_view kind, std::string_view deviceName,
                   std::int64_t offset, std::uint8_t level) {
  std::string text(LanguageText(kTextReadError));
  text += ' ';
  text += deviceName;
  text += ',';
  text += std::to_string(offset);
  SendLog(out, kind, text, level);
}

void SendPartitionFound(Reporter* out, std::string_view kind, std::string_view startText,
                        std::string_view sizeText, std::uint8_t level) {
  std::string text(LanguageText(kTextPartitionFound));
  text += ": ";
  text += startText;
  text += ' ';
  text += sizeText;
  SendLog(out, kind, text, level);
}

void SendScanEnd(Reporter* out, std::string_view kind, std::uint8_t level) {
  SendLog(out, kind, LanguageText(kTextScanEnd), level);
}

void SendProgressRange(Reporter* out, std::uint32_t total) {
  if (out) out->ProgressRange(total);
}
void SendProgressPosition(Reporter* out, std::uint32_t index) {
  if (out) out->ProgressPosition(index);
}
void SendProgressStep(Reporter* out) {
  if (out) out->ProgressStep();
}
void SendDeviceChanged(Reporter* out, const DiskDevice& device) {
  if (out) out->DeviceChanged(device);
}

}  // namespace mendora
