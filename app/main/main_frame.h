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

#include "app/language/language_pack.h"
#include "device/disk_device.h"

class QAction;
class QCloseEvent;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabBar;
class QToolBar;

namespace mendora::bridge {
class ReportBridge;
}
namespace mendora::widgets {
class COutputWnd;
}

namespace mendora::app {

class CMendoraDocWnd;
class CPropertiesPane;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  // devices: the media found at start (by the splash) and the images named on the command line.
  explicit CMainFrame(DeviceList devices, QWidget* parent = nullptr);
  // The title of the first document window, the device window.
  static constexpr const char* kDeviceWindowTitle = "HardWare Device";
  ~CMainFrame() override;

  DeviceList& devices() { return devices_; }
  // Keys of the partitions shown in volume windows (the PartitionEntry's address).
  std::vector<std::uint64_t>& openVolumes() { return openVolumes_; }
  static std::uint64_t KeyOf(const PartitionEntry& p) { return reinterpret_cast<std::uintptr_t>(&p); }
  DiskDevice* currentRaid = nullptr;
  // The media chosen with Add to virtual RAID, in order: the member list of the RAID form.
  std::vector<DiskDevice*> raidMembers;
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

  // The path of the running program: the language setting file, the help and Quillet are
  // found in its directory. The program's own path unless set otherwise.
  QString modulePath() const { return modulePath_; }
  void setModulePath(const QString& path) { modulePath_ = path; }
  // Its directory (everything before the last '/'); empty when the path has none.
  QString ProgramDirectory() const;

  // The panes and bars, for the windows that show things in them.
  QMdiArea* documentArea() const { return area_; }
  QTabBar* tabBar() const { return tabBar_; }
  QToolBar* toolbar() const { return toolbar_; }
  QDockWidget* outputDock() const { return outputDock_; }
  QDockWidget* propertiesDock() const { return propertiesDock_; }
  CPropertiesPane* propertiesPane() const { return propertiesPane_; }
  // The toolbar's 17 buttons in order (their toolbar entries, shown or hidden by the window).
  const std::vector<QAction*>& toolbarButtons() const { return toolbarButtons_; }
  // The tab menu for the active tab (null for the device window), ready to pop up.
  QMenu* TabMenu();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  QAction* EnsureAction(std::uint32_t id, const QString& text);
  void FillMenu(QMenu* menu, const QVector<lang::MenuEntry>& entries);
  void BuildMenuBar();
  void BuildToolbar();
  void BuildStatusBar();
  void BuildPanes();
  void ShowMenu(std::uint32_t menuId);
  void SyncActiveTab();
  void OnTabActivated(int index);
  void UpdateMenuAndToolbar();
  void OnTabBarContextMenu(const QPoint& point);
  void FillWindowsMenu();
  QMdiSubWindow* AddDocument(CMendoraDocWnd* doc, const QString& title);
  void Warn(const QString& text);
  void NewVirtualRaid();
  void LogicalVolumes();
  void StartQuillet();
  void OpenHelp();
  void ShowAbout();
  void ChangeLanguage(std::uint8_t code);
  // Stops every running operation of the windows and waits for them, handling events.
  void StopOperations();

  QString modulePath_;
  QTabBar* tabBar_ = nullptr;
  CPropertiesPane* propertiesPane_ = nullptr;
  std::vector<QAction*> toolbarButtons_;
  std::map<std::uint32_t, std::vector<QMenu*>> menus_;  // top menus of 130 and 134
  QMenu* windowsMenu_ = nullptr;
  QMenu* tabMenu_ = nullptr;
  QLabel* statusPanes_[2] = {nullptr, nullptr};
  QString activeLabel_;  // the label of the active tab when it was activated
  int documentsCreated_ = 0;
  bool closing_ = false;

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
