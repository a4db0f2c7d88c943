#include "app/main/dialogs/scan_dlg.h"

#include <QLabel>
#include <QResizeEvent>

#include <algorithm>

#include "app/language/images.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "app/widgets/device_scan_ctrl.h"
#include "ops/action.h"
#include "scan/deep_scan.h"

namespace mendora::app {

namespace {

constexpr std::uint8_t kStateScanned = 0;
constexpr std::uint8_t kStateNodesFound = 2;
constexpr int kLegendGap = 20;  // between the map and its legend
constexpr int kLegendSpacing = 6;
constexpr int kLegendEntryGap = 24;

}  // namespace

CScanDlg::CScanDlg(QWidget* parent) : QDialog(parent) {
  // As a page it is a plain child window, not a window of its own.
  if (parent != nullptr) setWindowFlags(Qt::Widget);
  const DialogTexts texts(res::kDlgScanMap);
  setWindowTitle(texts.Title("Scan map"));
  map_ = new widgets::CDeviceScanCtrl(this);
  map_->SetImageList(lang::ScanMapImages());
  connect(map_, &widgets::CDeviceScanCtrl::cellDoubleClicked, this,
          [this](quint32 cell) { ShowMessage(this, QString::number(cell)); });

  struct Entry {
    int image;
    std::uint32_t control;
    const char* fallback;
  };
  const Entry entries[] = {
      {kStateScanned, res::kCtlScanMapLegendEmpty, "Not scanned, or nothing found"},
      {kStateNodesFound, res::kCtlScanMapLegendFound, "Catalog nodes found"},
      {widgets::CDeviceScanCtrl::kCurrentImage, res::kCtlScanMapLegendCurrent, "Being scanned"},
  };
  const std::vector<QPixmap> images = lang::ScanMapImages();
  for (const Entry& entry : entries) {
    auto* image = new QLabel(this);
    image->setPixmap(images[static_cast<std::size_t>(entry.image)]);
    image->setFixedSize(widgets::CDeviceScanCtrl::kCellSize, widgets::CDeviceScanCtrl::kCellSize);
    legend_.push_back(image);
    legend_.push_back(NamedControl(new QLabel(texts.Label(entry.control, entry.fallback), this),
                                   entry.control));
  }
  resize(640, 480);
}

void CScanDlg::SetScanTarget(const DiskDevice* device, const PartitionEntry& partition) {
  device_ = device;
  hfsFamily_ = ops::IsHfsFamily(partition);
}

void CScanDlg::OnScanMapReset(std::uint32_t cellCount) {
  map_->Reset(cellCount);
  reports_ = 0;
  map_->SetCurrentCell(cellCount > 0 ? 0 : -1);  // the first stretch is being read
}

void CScanDlg::OnScanMapCell(std::uint64_t stretchOffset) {
  // Green when catalog nodes are known in the stretch just scanned, found now or by an earlier
  // scan or scan information.
  std::uint8_t state = kStateScanned;
  if (device_ != nullptr && hfsFamily_) {
    const LeafNodeSet& nodes = device_->scanState.leafNodes;
    const auto hit = nodes.lower_bound(stretchOffset);
    if (hit != nodes.end() && hit->offset - stretchOffset < kScanMapCellBytes)
      state = kStateNodesFound;
  }
  map_->SetCellState(reports_, state);
  ++reports_;
  map_->SetCurrentCell(reports_ < map_->cellCount() ? static_cast<std::int64_t>(reports_) : -1);
}

void CScanDlg::OnScanEnded() { map_->SetCurrentCell(-1); }

void CScanDlg::reject() {
  if (isWindow()) QDialog::reject();
}

void CScanDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOut();
}

void CScanDlg::LayOut() {
  // The map in the top four fifths, the legend in one row below it.
  const int mapHeight = height() * 4 / 5;
  map_->setGeometry(0, 0, width(), mapHeight);
  int x = kLegendSpacing;
  const int y = mapHeight + kLegendGap;
  for (std::size_t i = 0; i < legend_.size(); ++i) {
    QLabel* label = legend_[i];
    const QSize size = i % 2 == 0 ? label->size() : label->sizeHint();
    label->setGeometry(x, y, size.width(), std::max(size.height(), widgets::CDeviceScanCtrl::kCellSize));
    x += size.width() + (i % 2 == 0 ? kLegendSpacing : kLegendEntryGap);
  }
}

}  // namespace mendora::app
