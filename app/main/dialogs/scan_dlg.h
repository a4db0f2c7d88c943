// The scan map of the device window: the map of a partition scan's stretches (one cell per
// 200 MiB, green where catalog nodes are known, red for the stretch being scanned) and its
// legend below. The partition scan's worker reports into it through the device tree's
// scan-map bridge; the reports are handled here, on the GUI thread.
#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

#include "device/disk_device.h"

class QLabel;

namespace mendora::widgets {
class CDeviceScanCtrl;
}

namespace mendora::app {

class CScanDlg : public QDialog {
  Q_OBJECT
 public:
  // A child window (a page of the device window) when parent is given.
  explicit CScanDlg(QWidget* parent = nullptr);

  // The medium and partition of the scan about to start: the cells' states come from the
  // medium's found nodes, read while its reports are handled (the worker waits meanwhile).
  void SetScanTarget(const DiskDevice* device, const PartitionEntry& partition);

  // The reports of the scan: the map emptied for cellCount cells; the stretch starting at
  // stretchOffset (a medium offset) has been scanned.
  void OnScanMapReset(std::uint32_t cellCount);
  void OnScanMapCell(std::uint64_t stretchOffset);
  // The scan's worker has ended: no cell is being scanned any more.
  void OnScanEnded();

  widgets::CDeviceScanCtrl* map() const { return map_; }

  // A page is never closed (Escape on it does nothing); a window of its own closes.
  void reject() override;
  std::uint32_t reportCount() const { return reports_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();

  widgets::CDeviceScanCtrl* map_ = nullptr;
  std::vector<QLabel*> legend_;  // image, text; image, text; ...
  const DiskDevice* device_ = nullptr;
  bool hfsFamily_ = false;  // only scans of the HFS family find catalog nodes
  std::uint32_t reports_ = 0;
};

}  // namespace mendora::app
