#include "app/main/left_tree_ctrl.h"

#include <QCoreApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QThread>

#include <atomic>

#include "app/bridge/operation_thread.h"
#include "app/bridge/report_bridge.h"
#include "app/language/images.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/context_menu.h"
#include "app/main/dialogs/expand_detail_dlg.h"
#include "app/main/dialogs/scan_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/main_frame.h"
#include "app/widgets/progress_dlg.h"
#include "device/operation/operation.h"

namespace mendora::app {

namespace {

std::atomic<int> g_offGuiThreadCalls{0};

constexpr int kDeviceColumnCount = 5;
constexpr int kFolderColumnCount = 3;
constexpr int kFolderNameWidth = 200;

}  // namespace

CMendoraLeftTreeCtrl::CMendoraLeftTreeCtrl(CMainFrame& frame, CMendoraDocWnd& doc, bool deviceTree,
                                           QWidget* parent)
    : widgets::CMendoraCtrlCtrl(parent),
      frame_(frame),
      doc_(doc),
      deviceTree_(deviceTree),
      volume_(std::make_unique<HfsVolume>()) {
  worker_ = new bridge::OperationThread(this);
  progressBridge_ = new bridge::ReportBridge(this);
  scanMapBridge_ = new bridge::ReportBridge(this);
  volume_->messageReceiver = frame.messages();
  scanSelection_.fill(1);
  connect(this, &CMendoraCtrlCtrl::leftButtonReleased, this,
          &CMendoraLeftTreeCtrl::OnLeftButtonReleased);
  connect(this, &CMendoraCtrlCtrl::rightButtonReleased, this,
          &CMendoraLeftTreeCtrl::OnRightButtonReleased);
  connect(this, &CMendoraCtrlCtrl::leftButtonDoubleClicked, this,
          &CMendoraLeftTreeCtrl::OnLeftButtonDoubleClicked);
  SetCheckBoxes(true);
  SetImageList(lang::TreeImages());

  if (deviceTree_) {
    // Media are named by their paths: keep both ends of a long one in sight.
    setTextElideMode(Qt::ElideMiddle);
    for (int column = 0; column < kDeviceColumnCount; ++column)
      InsertColumn(lang::Tr(res::kStrDeviceColumn0 + static_cast<std::uint32_t>(column)), 0);
    ApplyColumnWidths();
    // The partition scan draws its progress in the scan map of the device window.
    if (CScanDlg* map = doc_.scanMap()) {
      connect(scanMapBridge_, &bridge::ReportBridge::scanMapReset, map, [this, map](quint32 cells) {
        CountOffGuiThread();
        map->OnScanMapReset(cells);
      });
      connect(scanMapBridge_, &bridge::ReportBridge::scanMapCell, map, [this, map](quint64 offset) {
        CountOffGuiThread();
        map->OnScanMapCell(offset);
      });
      connect(worker_, &bridge::OperationThread::finished, map, [map] { map->OnScanEnded(); });
    }
    FillDeviceTree();
    return;
  }
  InsertColumn(lang::Tr(res::kStrFolderColumn), kFolderNameWidth);
  InsertColumn(QStringLiteral("find"), 0);
  InsertColumn(QStringLiteral("label"), 0);
  StartFolderTree();
}

CMendoraLeftTreeCtrl::~CMendoraLeftTreeCtrl() {
  // The worker uses the volume and the bridges, which go before the worker's own object.
  if (worker_ != nullptr) worker_->Stop();
}

void CMendoraLeftTreeCtrl::StartFolderTree() {
  // The partition selected in the device window, from which this window is being opened.
  CMendoraDocWnd* deviceWindow = frame_.DeviceWindow();
  CMendoraLeftTreeCtrl* deviceTree = deviceWindow != nullptr ? deviceWindow->tree() : nullptr;
  widgets::CMendoraCtrlItem* selected =
      deviceTree != nullptr ? deviceTree->GetSelectedItem() : nullptr;
  widgets::CMendoraCtrlItem* parent =
      selected != nullptr ? deviceTree->GetParentItem(selected) : nullptr;
  if (parent == nullptr) return;
  const QString name = deviceTree->GetItemText(selected, 0);
  ResolveSelection(deviceTree->GetItemText(parent, 0), name);
  InsertItem(name);
  const QString fileSystem = deviceTree->GetItemText(selected, 2);
  if (fileSystem == QLatin1String("FAT16") || fileSystem == QLatin1String("FAT32")) {
    CExpandDetailDlg expand(this);
    if (expand.exec() != QDialog::Accepted) return;
  }
  AnalyseAndMount();
}

// ---- threads ----

int CMendoraLeftTreeCtrl::offGuiThreadCalls() { return g_offGuiThreadCalls.load(); }

void CMendoraLeftTreeCtrl::CountOffGuiThread() const {
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++g_offGuiThreadCalls;
}

// ---- columns ----

void CMendoraLeftTreeCtrl::resizeEvent(QResizeEvent* event) {
  widgets::CMendoraCtrlCtrl::resizeEvent(event);
  ApplyColumnWidths();
}

void CMendoraLeftTreeCtrl::ApplyColumnWidths() {
  const int width = viewport()->width();
  if (GetColumnCount() == kDeviceColumnCount) {
    SetColumnWidth(0, width / 3);
    for (int column = 1; column < kDeviceColumnCount; ++column) SetColumnWidth(column, width / 6);
  } else if (GetColumnCount() == kFolderColumnCount) {
    SetColumnWidth(0, width);
    SetColumnWidth(1, 0);
    SetColumnWidth(2, 0);
  }
}

// ---- selection ----

void CMendoraLeftTreeCtrl::ResolveSelection(const QString& deviceName,
                                            const QString& partitionName) {
  currentDevice = nullptr;
  currentPartition = nullptr;
  const std::string device = deviceName.toStdString();
  for (DiskDevice& d : frame_.devices()) {
    if (d.displayName == device) {
      currentDevice = &d;
      break;
    }
  }
  if (currentDevice == nullptr || partitionName.isEmpty()) return;
  const std::string partition = partitionName.toStdString();
  for (PartitionEntry& p : currentDevice->partitions) {
    if (p.name == partition) {
      currentPartition = &p;
      return;
    }
  }
}

bool CMendoraLeftTreeCtrl::ResolveFromSelection() {
  widgets::CMendoraCtrlItem* item = GetSelectedItem();
  if (item == nullptr) return false;
  if (widgets::CMendoraCtrlItem* parent = GetParentItem(item))
    ResolveSelection(GetItemText(parent, 0), GetItemText(item, 0));
  else
    ResolveSelection(GetItemText(item, 0), QString());
  return true;
}

// ---- operations ----

void CMendoraLeftTreeCtrl::ShowProgressWindow(const QString& title) {
  CountOffGuiThread();
  if (progress_ == nullptr) {
    progress_ = new widgets::CMyProgressDlg(this);
    // The partition scan reports to the scan map instead (its own bridge).
    connect(progressBridge_, &bridge::ReportBridge::progressRange, progress_, [this](quint32 total) {
      CountOffGuiThread();
      progress_->SetRange(total);
    });
    connect(progressBridge_, &bridge::ReportBridge::progressPosition, progress_,
            [this](quint32 position) {
              CountOffGuiThread();
              progress_->SetPosition(position);
            });
    connect(progressBridge_, &bridge::ReportBridge::progressStep, progress_, [this] {
      CountOffGuiThread();
      progress_->Step();
    });
    connect(progressBridge_, &bridge::ReportBridge::progressClosed, progress_, [this] {
      CountOffGuiThread();
      progress_->hide();
    });
  }
  progress_->ShowFor(title);
  volume_->progressReceiver = progressBridge_;
}

void CMendoraLeftTreeCtrl::Warn(const std::string& text) const {
  SendLog(frame_.messages(), "warning", text, kLogWarning);
}

bool CMendoraLeftTreeCtrl::NotBusy() const { return !RefuseWhenBusy(frame_.messages()); }

bool CMendoraLeftTreeCtrl::StartAction(std::function<void()> action) {
  // A run of this tree that has given the busy flag back but is not yet collected refuses
  // too, with the same warning.
  if (worker_->running()) {
    Warn(std::string(kBusyText));
    return false;
  }
  return worker_->StartAction(frame_.messages(), std::move(action));
}

bool CMendoraLeftTreeCtrl::RunWithProgress(const QString& title, std::function<void()> action) {
  ShowProgressWindow(title);
  if (StartAction(std::move(action))) return true;
  progress_->hide();
  return false;
}

bool CMendoraLeftTreeCtrl::running() const { return worker_->running(); }

void CMendoraLeftTreeCtrl::StopAndWait() { worker_->Stop(); }

// ---- mouse and menus ----

void CMendoraLeftTreeCtrl::OnLeftButtonReleased(const QPoint&) {
  if (deviceTree_)
    ShowProperties();
  else
    ShowSelectedFolder();
}

void CMendoraLeftTreeCtrl::OnRightButtonReleased(const QPoint& point) {
  if (!deviceTree_) {
    ShowFolderMenu(point);
    return;
  }
  if (HitTest(point) == nullptr) return;
  if (std::unique_ptr<QMenu> menu = ContextMenu()) menu->exec(viewport()->mapToGlobal(point));
}

std::unique_ptr<QMenu> CMendoraLeftTreeCtrl::ContextMenu() {
  std::unique_ptr<QMenu> menu =
      PackContextMenu(deviceTree_ ? res::kMenuDeviceTree : res::kMenuFolderTree, this,
                      [this](std::uint32_t id) { OnCommand(id); });
  if (menu && deviceTree_) EnableForSelection(*menu);
  return menu;
}

void CMendoraLeftTreeCtrl::OnLeftButtonDoubleClicked(const QPoint&) {
  if (deviceTree_) OpenVolumeWindow();
}

// ---- commands ----

void CMendoraLeftTreeCtrl::OnCommand(std::uint32_t id) {
  switch (id) {
    case res::kCmdOpenImage:
      OpenImage();
      return;
    case res::kCmdPartitionScan:
    case res::kCmdTreeScan:
      PartitionScan();
      return;
    case res::kCmdQuickScan:
    case res::kCmdTreeQuickScan:
      QuickScan();
      return;
    case res::kCmdScanFileType:
      ScanFileType();
      return;
    case res::kCmdExtractFreeSpace:
      ExtractFreeSpace();
      return;
    case res::kCmdCreateRegion:
    case res::kCmdTreeCreateRegion:
      CreateRegion();
      return;
    case res::kCmdSaveScanInfo:
    case res::kCmdTreeSaveScanInfo:
      SaveScanInformation();
      return;
    case res::kCmdOpenScanInfo:
    case res::kCmdTreeOpenScanInfo:
      OpenScanInformation();
      return;
    case res::kCmdClearScanResults:
      ClearScanResults();
      return;
    case res::kCmdRemove:
      Remove();
      return;
    case res::kCmdRefresh:
      Refresh();
      return;
    case res::kCmdAddToVirtualRaid:
      AddToVirtualRaid();
      return;
    case res::kCmdMediumView:
      MediumView();
      return;
    case res::kCmdShowHex:
      ShowHex();
      return;
    case res::kCmdCheckAll:
      CheckAll(true);
      return;
    case res::kCmdUncheckAll:
      CheckAll(false);
      return;
    case res::kCmdReload:
      Reload();
      return;
    case res::kCmdTreeStatisticsSelected:
      Statistics(false);
      return;
    case res::kCmdTreeStatisticsChecked:
      Statistics(true);
      return;
    case res::kCmdRecover:
      Recover();
      return;
    default:
      return;
  }
}

}  // namespace mendora::app
