// The main window: the tabbed document area (the device window first, then one volume window
// per opened partition), the menu bar and toolbar that follow the active window, the status
// bar, the output pane at the bottom and the properties pane on the right. It owns the device
// list and the set of open volumes, and routes every command to the window it belongs to.
#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "device/disk_device.h"

class QAction;
class QDockWidget;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;

namespace mendora::bridge {
class ReportBridge;
}
namespace mendora::widgets {
class COutputWnd;
}

namespace mendora::app {

class CMendoraDocWnd;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  // devices: the media found at start (by the splash) and the images named on the command line.
  explicit CMainFrame(DeviceList devices, QWidget* parent = nullptr);
  ~CMainFrame() override;

  DeviceList& devices() { return devices_; }
  // Keys of the partitions shown in volume windows (the PartitionEntry's address).
  std::vector<std::uint64_t>& openVolumes() { return openVolumes_; }
  static std::uint64_t KeyOf(const PartitionEntry& p) { return reinterpret_cast<std::uintptr_t>(&p); }
  DiskDevice* currentRaid = nullptr;
  // The title the next document window takes (set by the device tree before it opens one).
  QString nextWindowTitle;

  widgets::COutputWnd* output() const { return output_; }
  // Where workers send log records and device changes: rows of the output pane, and the
  // device tree refilled on a change.
  bridge::ReportBridge* messages() const { return messages_; }

  // The device window (the first document window), the active one, and all of them.
  CMendoraDocWnd* DeviceWindow() const;
  CMendoraDocWnd* ActiveDocument() const;
  std::vector<CMendoraDocWnd*> Documents() const;
  // Opens a new volume window titled nextWindowTitle, whose tree starts analysing the
  // partition selected in the device tree; null when it cannot be created.
  CMendoraDocWnd* NewVolumeWindow();
  // Closes a document window (command 32780): its key leaves the open-volume set.
  void CloseDocument(CMendoraDocWnd* doc);
  // Index of the active tab (-1 before the first activation).
  int activeTabIndex() const { return activeTab_; }

  // Runs a command as the menu, toolbar and context menus do.
  void OnCommand(std::uint32_t id);
  // The action of a command id (menus, toolbar and context menus share them); null if none.
  QAction* Action(std::uint32_t id) const;
  // The menu shown for the active window: 130 for the device window, 134 for a volume window.
  std::uint32_t shownMenu() const { return shownMenu_; }

 private:
  DeviceList devices_;
  std::vector<std::uint64_t> openVolumes_;
  int activeTab_ = -1;
  std::uint32_t shownMenu_ = 0;
  QMdiArea* area_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QDockWidget* outputDock_ = nullptr;
  QDockWidget* propertiesDock_ = nullptr;
  widgets::COutputWnd* output_ = nullptr;
  bridge::ReportBridge* messages_ = nullptr;
  std::map<std::uint32_t, QAction*> actions_;
};

}  // namespace mendora::app
