#include "app/bridge/report_bridge.h"

#include "app/bridge/worker_thread.h"

namespace mendora::bridge {

ReportBridge::ReportBridge(QObject* parent) : QObject(parent) {}

void ReportBridge::Log(const LogRecord& record) {
  CallOnThreadOf(this, [&] { emit logRecord(record); });
}
void ReportBridge::ProgressRange(std::uint32_t total) {
  CallOnThreadOf(this, [&] { emit progressRange(total); });
}
void ReportBridge::ProgressPosition(std::uint32_t index) {
  CallOnThreadOf(this, [&] { emit progressPosition(index); });
}
void ReportBridge::ProgressStep() {
  CallOnThreadOf(this, [&] { emit progressStep(); });
}
void ReportBridge::ProgressClose() {
  CallOnThreadOf(this, [&] { emit progressClosed(); });
}
void ReportBridge::ScanMapReset(std::uint32_t cellCount) {
  CallOnThreadOf(this, [&] { emit scanMapReset(cellCount); });
}
void ReportBridge::ScanMapCell(std::uint64_t stretchOffset) {
  CallOnThreadOf(this, [&] { emit scanMapCell(stretchOffset); });
}
void ReportBridge::DeviceChanged(const DiskDevice& device) {
  CallOnThreadOf(this, [&] { emit deviceChanged(device); });
}

}  // namespace mendora::bridge
