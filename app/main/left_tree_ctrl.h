// The tree of a document window: the device tree (media and their partitions) in the device
// window, the folder tree of one volume in a volume window. It owns the volume and the
// operation context of the operations started from it, runs their preambles (busy test,
// selection, dialogs) on the GUI thread and the operations themselves on its worker.
//
// Implemented in three files: left_tree_ctrl.cpp (creation, selection, the operations and
// their preambles), device_tree.cpp (the device tree and its commands), folder_tree.cpp (the
// folder tree, its listing into the file list, statistics and recovery).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/widgets/tree_list_ctrl.h"
#include "device/disk_device.h"
#include "hfsplus/file_filter.h"
#include "hfsplus/hfs_volume.h"
#include "scan/file_types.h"

namespace mendora::bridge {
class OperationThread;
class ReportBridge;
}  // namespace mendora::bridge
namespace mendora::widgets {
class CMyProgressDlg;
}
class QMenu;
class QResizeEvent;

namespace mendora::app {

class CMainFrame;
class CMendoraDocWnd;

class CMendoraLeftTreeCtrl : public widgets::CMendoraCtrlCtrl {
  Q_OBJECT
 public:
  // The device tree when doc is the device window, else a folder tree.
  CMendoraLeftTreeCtrl(CMainFrame& frame, CMendoraDocWnd& doc, bool deviceTree,
                       QWidget* parent = nullptr);
  ~CMendoraLeftTreeCtrl() override;

  bool isDeviceTree() const { return deviceTree_; }
  CMainFrame& frame() const { return frame_; }

  // --- selection and operations (left_tree_ctrl.cpp) ---
  // Current device and partition from the names the tree shows (see ResolveSelection of the
  // selected item); partitionName empty: no partition.
  void ResolveSelection(const QString& deviceName, const QString& partitionName);
  // From the selected item (and its parent, if any); false when no item is selected.
  bool ResolveFromSelection();
  DiskDevice* currentDevice = nullptr;
  PartitionEntry* currentPartition = nullptr;
  // The progress dialog, titled and shown; its cancel request cleared.
  void ShowProgressWindow(const QString& title);
  widgets::CMyProgressDlg* progressDialog() const { return progress_; }
  // The receivers of the tree's operations: the progress dialog's, and the scan map's (the
  // partition scan reports its map there and shows no progress dialog).
  bridge::ReportBridge* progressBridge() const { return progressBridge_; }
  bridge::ReportBridge* scanMapBridge() const { return scanMapBridge_; }
  // The command handlers of the tree (the main window forwards its commands here).
  void OnCommand(std::uint32_t id);
  // Writes a warning (kind "warning", level 2) to the output pane.
  void Warn(const std::string& text) const;
  // True when no operation runs; else the busy warning is written.
  bool NotBusy() const;
  // Runs an action of the operations layer on the tree's worker; false when refused.
  bool StartAction(std::function<void()> action);
  bool running() const;
  // Stops a running operation and waits for it (handling events meanwhile).
  void StopAndWait();

  // Calls of the tree's widget methods that came from another thread than the GUI thread, in
  // the whole process (the workers reach widgets only through reports handled there: 0).
  static int offGuiThreadCalls();

  // --- device tree (device_tree.cpp) ---
  void FillDeviceTree();
  int deviceTreeFills() const { return fills_; }  // how often FillDeviceTree ran
  void AddRaidDeviceItem(const DiskDevice& device);
  void RefreshDeviceItem(const DiskDevice& device);
  // The device window's information list for the selected item.
  void ShowProperties();
  // Opens a volume window for the selected partition (double click).
  void OpenVolumeWindow();
  void Remove();
  void Refresh();
  void AddToVirtualRaid();
  void OpenImage();                               // the file dialog, then OpenImages
  void OpenImages(const std::vector<QString>& paths);  // no dialog (start-up arguments, tests)
  void QuickScan();
  void PartitionScan();
  void ScanFileType();
  void ExtractFreeSpace();
  void CreateRegion();
  void SaveScanInformation();
  void OpenScanInformation();
  void ClearScanResults();
  void MediumView();
  void ShowHex();  // command 32889
  void CheckAll(bool checked);
  // The context menu of the device tree for its selected item (menu 151 with its commands
  // enabled as the selection allows), or the folder tree's menu 143; its commands go to
  // OnCommand. Null when the pack has no such menu.
  std::unique_ptr<QMenu> ContextMenu();

  // --- folder tree (folder_tree.cpp) ---
  // The volume this tree shows (a volume window's).
  HfsVolume& volume() { return *volume_; }
  FileFilter filter;
  std::int32_t filterGeneration = 0;
  // Starts analyse and mount of the current partition (volume window creation, Reload).
  void AnalyseAndMount();
  void Reload();
  void FillFolderTree(const std::string& fileSystem);
  void ApplyFilter(const std::string& fileSystem);
  // Refilter with the filter and generation already set (the settings panel's apply).
  void Refilter();
  // Child folders of a folder item, once; and its entries into the window's file list.
  void ExpandFolder(widgets::CMendoraCtrlItem* item);
  void ListFolder(widgets::CMendoraCtrlItem* item);
  // Record references of checked items from start and its siblings (see the statistics);
  // single: start alone.
  void CollectCheckedRecords(widgets::CMendoraCtrlItem* start,
                             std::vector<widgets::ItemRecord>& records, bool single) const;
  void Statistics(bool checkedOnly);
  // Recover the checked folders (or the selected one) into a folder the user chooses.
  void Recover();
  // The selected folder item's child folders and its entries in the file list (a left button
  // released on the folder tree); the top item lists nothing.
  void ShowSelectedFolder();
  // The folder tree's context menu for the item under a viewport point (none for the top item).
  void ShowFolderMenu(const QPoint& viewportPoint);
  // The counts of records (with the generation as their mark) in a message box; format has
  // the size, folder and file count as %1, %2 and %3.
  void ShowStatistics(const std::vector<widgets::ItemRecord>& records, const QString& format);
  // Asks for a destination folder, then recovers the records on the worker.
  void RecoverRecords(const std::vector<widgets::ItemRecord>& records);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CountOffGuiThread() const;
  void ApplyColumnWidths();
  void StartFolderTree();
  void EnableForSelection(QMenu& menu);
  // Shows the progress dialog titled title and starts action; false (the dialog hidden again)
  // when it is refused.
  bool RunWithProgress(const QString& title, std::function<void()> action);
  // True, after the message that the window is open, when a partition of device that doesn't
  // outlive the command (going) is shown in a volume window.
  bool ShownInVolumeWindow(const DiskDevice& device,
                           const std::function<bool(const PartitionEntry&)>& going);
  // The preamble of the commands on a medium or one of its partitions: the busy test, an item
  // selected (else nothing), the selection resolved to a medium (else the warning). The medium,
  // or null.
  DiskDevice* SelectedDevice();
  // The preamble of the commands on a whole medium: the busy test, a medium item selected
  // (else the warning), the selection resolved. The medium, or null.
  DiskDevice* SelectedMedium();
  // The device window's tree, which the media commands refill (this one in the device window).
  CMendoraLeftTreeCtrl* DeviceTree() const;
  // The partition's item under its medium's, placed and coloured by the partition's origin;
  // null when the control refuses it. Partitions of other origins get none (no refusal).
  widgets::CMendoraCtrlItem* InsertPartitionItem(widgets::CMendoraCtrlItem* medium,
                                                 const PartitionEntry& partition);
  // Every partition of device under medium, from the last to the first; false when the
  // control refused one.
  bool InsertPartitionItems(widgets::CMendoraCtrlItem* medium, const DiskDevice& device);
  // The partition scan's option flags, choice of file types and save path (kept from one scan
  // to the next).
  std::uint8_t scanOptions_ = 0;
  FileTypeSelection scanSelection_{};
  QString scanSavePath_;
  bridge::ReportBridge* scanMapBridge_ = nullptr;
  int fills_ = 0;

  void OnLeftButtonReleased(const QPoint& point);
  void OnRightButtonReleased(const QPoint& point);
  void OnLeftButtonDoubleClicked(const QPoint& point);

  CMainFrame& frame_;
  CMendoraDocWnd& doc_;
  bool deviceTree_;
  std::unique_ptr<HfsVolume> volume_;
  widgets::CMyProgressDlg* progress_ = nullptr;
  bridge::ReportBridge* progressBridge_ = nullptr;  // progress reports into progress_
  bridge::OperationThread* worker_ = nullptr;
  FileTypeSelection fileTypeSelection_{};
  QString scanInfoPath_;
  QString freeSpacePath_;
  bool keepOffsets_ = false;
};

}  // namespace mendora::app
