// A document window: the tree on the left and, on the right, the device window's information
// list and scan map page, or a volume window's file list.
#pragma once

#include <QWidget>
#include <cstdint>

class QSplitter;
class QTabWidget;

namespace mendora::widgets {
class CMendoraCtrlCtrl;
}

namespace mendora::app {

class CMainFrame;
class CScanDlg;
class CMendoraLeftTreeCtrl;
class CMendoraRightListCtrl;

class CMendoraDocWnd : public QWidget {
  Q_OBJECT
 public:
  // deviceWindow: the first window, with the device tree; else a volume window whose tree
  // analyses the partition selected in the device tree at this moment.
  CMendoraDocWnd(CMainFrame& frame, bool deviceWindow, QWidget* parent = nullptr);

  bool isDeviceWindow() const { return deviceWindow_; }
  CMendoraLeftTreeCtrl* tree() const { return tree_; }
  // The volume window's file list (null in the device window).
  CMendoraRightListCtrl* fileList() const { return fileList_; }
  // The device window's information list and right-pane tabs (null in a volume window).
  widgets::CMendoraCtrlCtrl* infoList() const { return infoList_; }
  QTabWidget* rightTabs() const { return rightTabs_; }
  // Shows the scan map page of the device window's right pane.
  void ShowScanMapPage();
  // The scan map on that page (null in a volume window).
  CScanDlg* scanMap() const { return scanMap_; }
  // The key of the partition a volume window shows (0 for the device window).
  std::uint64_t volumeKey = 0;

 private:
  bool deviceWindow_;
  QSplitter* splitter_ = nullptr;
  CMendoraLeftTreeCtrl* tree_ = nullptr;
  CMendoraRightListCtrl* fileList_ = nullptr;
  widgets::CMendoraCtrlCtrl* infoList_ = nullptr;
  QTabWidget* rightTabs_ = nullptr;
  CScanDlg* scanMap_ = nullptr;
};

}  // namespace mendora::app
