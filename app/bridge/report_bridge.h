// A receiver of reports for a window: every report a worker makes is handed to the thread the
// bridge lives on (the GUI thread) and emitted there as a signal; the worker waits until the
// connected slots have run. Connect to the signals directly (the default for receivers on the
// GUI thread): the arguments are references the worker keeps valid during the call only.
#pragma once

#include <QObject>

#include <cstdint>

#include "device/disk_device.h"
#include "device/operation/report.h"

namespace mendora::bridge {

class ReportBridge : public QObject, public Reporter {
  Q_OBJECT

 public:
  explicit ReportBridge(QObject* parent = nullptr);

  void Log(const LogRecord& record) override;
  void ProgressRange(std::uint32_t total) override;
  void ProgressPosition(std::uint32_t index) override;
  void ProgressStep() override;
  void ProgressClose() override;
  void ScanMapReset(std::uint32_t cellCount) override;
  void ScanMapCell(std::uint64_t stretchOffset) override;
  // The worker owns the device and blocks until the slots have read it, so a slot may refill
  // a tree or model from it; it keeps no reference after returning.
  void DeviceChanged(const DiskDevice& device) override;

 signals:
  void logRecord(const mendora::LogRecord& record);
  void progressRange(quint32 total);
  void progressPosition(quint32 index);
  void progressStep();
  void progressClosed();
  void scanMapReset(quint32 cellCount);
  void scanMapCell(quint64 stretchOffset);
  void deviceChanged(const mendora::DiskDevice& device);
};

}  // namespace mendora::bridge
