// The device tree: media and their partitions, the information list of the selection, the
// context menu, opening volume windows, and the commands on media with their preambles.
#include <QColor>
#include <QMenu>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/report_bridge.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/context_menu.h"
#include "app/main/dialogs/create_region_dlg.h"
#include "app/main/dialogs/dialog_support.h"
#include "app/main/dialogs/file_type_dlg.h"
#include "app/main/dialogs/free_space_dlg.h"
#include "app/main/dialogs/device_view_dlg.h"
#include "app/main/dialogs/scan_dlg.h"
#include "app/main/dialogs/scan_para_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/properties_pane.h"
#include "app/main/right_list_ctrl.h"
#include "device/logical_volume.h"
#include "device/hfs_flavour.h"
#include "device/image_file.h"
#include "device/operation/operation.h"
#include "device/raid.h"
#include "hfsplus/display_text.h"
#include "hfsplus/file_type_node.h"
#include "ops/scan_actions.h"
#include "ops/scan_info_actions.h"
#include "ops/volume_actions.h"
#include "scan/region.h"
#include "scan/scan_info.h"

namespace mendora::app {

namespace {

using widgets::CMendoraCtrlItem;

constexpr const char* kSelectDeviceText = "Please select correct device";
constexpr const char* kSelectPartitionText = "Please select correct partition ";
// Column 1 of every image file, and the start of every virtual RAID medium's name.
constexpr const char* kImageIdText = "vmdk";
constexpr const char* kVirtualRaidPrefix = "Virtual Raid";
constexpr const char* kRegionPrefix = "Region";
constexpr const char* kRegionLabel = "Region";

const QColor kMediumColor(0, 0, 60);
const QColor kVirtualRaidColor(0, 0, 150);
const QColor kFoundColor(0, 200, 0);

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QString Size(std::int64_t bytes) { return QString::fromStdString(FormatSize(bytes)); }

// "<size> (<sectors> sectors)"; a sector size of 0 (a damaged loaded entry) counts 512.
QString SizeAndSectors(std::int64_t bytes, std::uint32_t sectorSize) {
  const std::int64_t sector = sectorSize == 0 ? 512 : sectorSize;
  return Size(bytes) + QStringLiteral(" (%1 sectors)").arg(bytes / sector);
}

DiskDevice* FindMedium(DeviceList& devices, std::string_view name) {
  for (DiskDevice& d : devices)
    if (d.displayName == name) return &d;
  return nullptr;
}

PartitionEntry* FindPartition(DiskDevice& device, std::string_view name) {
  for (PartitionEntry& p : device.partitions)
    if (p.name == name) return &p;
  return nullptr;
}

// The item's place among its siblings and its colour, by the partition's origin; nothing for
// an origin the tree does not show.
struct PartitionLook {
  widgets::InsertAt at;
  QColor color;  // invalid: the default colour
};
std::optional<PartitionLook> LookOf(const PartitionEntry& p) {
  switch (p.Origin()) {
    case PartitionOrigin::Map:
      return PartitionLook{widgets::InsertAt::Sorted, QColor()};
    case PartitionOrigin::Rebuilt:
      return PartitionLook{widgets::InsertAt::Sorted, kFoundColor};
    case PartitionOrigin::QuickScan:
    case PartitionOrigin::FileType:
      return PartitionLook{widgets::InsertAt::Last, kFoundColor};
  }
  return std::nullopt;
}

bool OpensInVolumeWindow(const QString& fileSystem) {
  const std::string name = fileSystem.toStdString();
  return FlavourOf(name) != HfsFlavour::None || name == kFileTypeFileSystem;
}

// Passes log records on, and nothing else: a command that updates the tree itself.
class LogsOnly : public Reporter {
 public:
  explicit LogsOnly(Reporter* to) : to_(to) {}
  void Log(const LogRecord& record) override {
    if (to_ != nullptr) to_->Log(record);
  }

 private:
  Reporter* to_;
};

void EnableCommand(QMenu& menu, std::uint32_t id, bool enabled) {
  if (QAction* action = FindCommand(menu, id)) action->setEnabled(enabled);
}

}  // namespace

CMendoraLeftTreeCtrl* CMendoraLeftTreeCtrl::DeviceTree() const {
  if (deviceTree_) return const_cast<CMendoraLeftTreeCtrl*>(this);
  CMendoraDocWnd* window = frame_.DeviceWindow();
  return window != nullptr ? window->tree() : nullptr;
}

// ---- filling ----

CMendoraCtrlItem* CMendoraLeftTreeCtrl::InsertPartitionItem(CMendoraCtrlItem* medium,
                                                            const PartitionEntry& p) {
  const std::optional<PartitionLook> look = LookOf(p);
  if (!look) return nullptr;
  CMendoraCtrlItem* item = InsertItem(Text(p.name), medium, look->at);
  if (item == nullptr) return nullptr;
  if (look->color.isValid()) SetItemTextColor(item, look->color);
  SetItemText(item, 1, Text(p.label));
  SetItemText(item, 2, Text(p.fileSystem));
  SetItemText(item, 3, Size(p.start));
  SetItemText(item, 4, Size(p.size));
  return item;
}

bool CMendoraLeftTreeCtrl::InsertPartitionItems(CMendoraCtrlItem* medium,
                                                const DiskDevice& device) {
  for (auto p = device.partitions.rbegin(); p != device.partitions.rend(); ++p)
    if (LookOf(*p) && InsertPartitionItem(medium, *p) == nullptr) return false;
  return true;
}

void CMendoraLeftTreeCtrl::FillDeviceTree() {
  CountOffGuiThread();
  ++fills_;
  // The items go, and with them what the selection named; partitions may have gone as well.
  currentDevice = nullptr;
  currentPartition = nullptr;
  std::vector<CMendoraCtrlItem*> media;
  BeginFill();
  DeleteAllItems();
  for (const DiskDevice& d : frame_.devices()) {
    CMendoraCtrlItem* item = InsertItem(Text(d.displayName));
    if (item == nullptr) break;
    SetItemTextColor(item, kMediumColor);
    SetItemImage(item, res::kImageMedium);
    SetItemText(item, 1, Text(d.idText));
    SetItemText(item, 2, Text(d.path));
    SetItemText(item, 3, QStringLiteral("0"));
    SetItemText(item, 4, Size(static_cast<std::int64_t>(d.sizeBytes)));
    media.push_back(item);
    if (!InsertPartitionItems(item, d)) break;
  }
  EndFill();
  for (CMendoraCtrlItem* item : media) Expand(item);
}

void CMendoraLeftTreeCtrl::AddRaidDeviceItem(const DiskDevice& device) {
  CountOffGuiThread();
  CMendoraCtrlItem* item = InsertItem(Text(device.displayName));
  if (item == nullptr) return;
  SetItemTextColor(item, kVirtualRaidColor);
  SetItemText(item, 1, Text(device.idText));
  SetItemText(item, 3, QStringLiteral("0.0KB"));
  SetItemText(item, 4, Size(static_cast<std::int64_t>(device.sizeBytes)));
  SelectItem(item);
}

void CMendoraLeftTreeCtrl::RefreshDeviceItem(const DiskDevice& device) {
  CountOffGuiThread();
  const QString name = Text(device.displayName);
  for (CMendoraCtrlItem* item = GetRootItem(); item != nullptr; item = GetNextSiblingItem(item)) {
    if (GetItemText(item, 0) != name) continue;
    SetItemText(item, 4, Size(static_cast<std::int64_t>(device.sizeBytes)));
    const std::string id = GetItemText(item, 1).toStdString();
    for (DiskDevice& d : frame_.devices()) {
      if (d.displayName != device.displayName || d.idText != id) continue;
      while (CMendoraCtrlItem* child = GetChildItem(item)) DeleteItem(child);
      InsertPartitionItems(item, d);
      SelectItem(item);
      Expand(item);
      // Selecting by program is no click: the information list follows here.
      ShowProperties();
      break;
    }
    return;
  }
}

// ---- the information list ----

void CMendoraLeftTreeCtrl::ShowProperties() {
  CountOffGuiThread();
  widgets::CMendoraCtrlCtrl* list = doc_.infoList();
  if (list == nullptr) return;
  list->DeleteAllItems();
  if (!ResolveFromSelection()) return;
  const auto row = [list](std::uint32_t label, const QString& value) {
    CMendoraCtrlItem* item = list->InsertItem(lang::Tr(label));
    if (item != nullptr) list->SetItemText(item, 1, value);
  };
  if (const PartitionEntry* p = currentPartition) {
    row(res::kStrPartitionKindLabel, lang::Tr(res::kStrPartition));
    row(res::kStrPartitionDevicePath, Text(p->devicePath));
    row(res::kStrPartitionName, Text(p->name));
    row(res::kStrPartitionLabel, Text(p->label));
    row(res::kStrPartitionFileSystem, Text(p->fileSystem));
    row(res::kStrPartitionBlockSize, QStringLiteral("%1 Bytes").arg(p->blockSize));
    row(res::kStrPartitionMetaOffset, QStringLiteral("%1 Bytes").arg(p->metaOffset));
    row(res::kStrPartitionAuxSize, QStringLiteral("%1 Bytes").arg(p->auxSize));
    row(res::kStrPartitionAuxCount, QString::number(p->auxCount));
    row(res::kStrPartitionDataOffset, QStringLiteral("%1 Bytes").arg(p->dataOffset));
    row(res::kStrPartitionStart, SizeAndSectors(p->start, p->sectorSize));
    row(res::kStrPartitionSize, SizeAndSectors(p->size, p->sectorSize));
    row(res::kStrPartitionSectorSize, QStringLiteral("%1 Bytes").arg(p->sectorSize));
    return;
  }
  const DiskDevice* d = currentDevice;
  if (d == nullptr) return;
  if (d->IsKind(MediumKind::PhysicalDisk))
    row(res::kStrMediumKindLabel, lang::Tr(res::kStrPhysicalDisk));
  else if (d->IsKind(MediumKind::VirtualRaid))
    row(res::kStrVirtualRaidLabel, lang::Tr(res::kStrVirtualRaid));
  else
    row(res::kStrOtherMediumLabel, lang::Tr(res::kStrOtherMedium));
  row(res::kStrMediumPath, Text(d->path));
  row(res::kStrMediumName, Text(d->displayName));
  row(res::kStrMediumId, Text(d->idText));
  row(res::kStrMediumSectorSize, QStringLiteral("%1 Bytes").arg(d->sectorSize));
  row(res::kStrMediumPartitions, QString::number(d->partitions.size()));
  row(res::kStrMediumSize, SizeAndSectors(static_cast<std::int64_t>(d->sizeBytes), d->sectorSize));
  if (d->imageFormat != ImageFormat::Raw)
    row(res::kStrMediumImageFormat, QString::fromLatin1(ImageFormatName(d->imageFormat)));
}

// ---- the context menu ----

void CMendoraLeftTreeCtrl::EnableForSelection(QMenu& menu) {
  CMendoraCtrlItem* item = GetSelectedItem();
  if (item == nullptr) return;
  const QString name = GetItemText(item, 0);
  const QString id = GetItemText(item, 1);
  if (GetParentItem(item) != nullptr) {
    for (std::uint32_t command :
         {res::kCmdAddToVirtualRaid, res::kCmdRemove, res::kCmdTreeCreateRegion,
          res::kCmdClearScanResults, res::kCmdRefresh, res::kCmdTreeSaveScanInfo,
          res::kCmdTreeOpenScanInfo})
      EnableCommand(menu, command, false);
    if (name.startsWith(QLatin1String(kRegionPrefix)) && id == QLatin1String(kRegionLabel))
      EnableCommand(menu, res::kCmdRemove, true);
    return;
  }
  const bool virtualRaid = name.startsWith(QLatin1String(kVirtualRaidPrefix));
  if (id != QLatin1String(kImageIdText) && !virtualRaid)
    EnableCommand(menu, res::kCmdRemove, false);
  if (virtualRaid) EnableCommand(menu, res::kCmdAddToVirtualRaid, false);
  const DiskDevice* medium = FindMedium(frame_.devices(), name.toStdString());
  const bool scanResults =
      medium != nullptr &&
      std::any_of(medium->partitions.begin(), medium->partitions.end(),
                  [](const PartitionEntry& p) { return p.kind != kOriginMap; });
  if (!scanResults) {
    EnableCommand(menu, res::kCmdClearScanResults, false);
    EnableCommand(menu, res::kCmdTreeSaveScanInfo, false);
  }
  EnableCommand(menu, res::kCmdTreeScan, false);
}

// ---- opening a volume window ----

void CMendoraLeftTreeCtrl::OpenVolumeWindow() {
  CMendoraCtrlItem* item = GetSelectedItem();
  if (item == nullptr) return;
  frame_.nextWindowTitle = GetItemText(item, 0);
  CMendoraCtrlItem* parent = GetParentItem(item);
  if (!deviceTree_ || parent == nullptr || ItemHasChildren(item)) return;
  DiskDevice* medium = FindMedium(frame_.devices(), GetItemText(parent, 0).toStdString());
  PartitionEntry* partition =
      medium != nullptr ? FindPartition(*medium, GetItemText(item, 0).toStdString()) : nullptr;
  if (partition == nullptr) return;
  const std::uint64_t key = CMainFrame::KeyOf(*partition);
  std::vector<std::uint64_t>& open = frame_.openVolumes();
  if (std::find(open.begin(), open.end(), key) != open.end() || g_operationBusy.load() == 1) {
    ShowMessage(this, lang::Tr(res::kStrAlreadyOpen));
    return;
  }
  if (!OpensInVolumeWindow(GetItemText(item, 2))) return;
  open.push_back(key);
  if (frame_.NewVolumeWindow() == nullptr) open.erase(std::find(open.begin(), open.end(), key));
}

// ---- commands on media ----

bool CMendoraLeftTreeCtrl::ShownInVolumeWindow(
    const DiskDevice& device, const std::function<bool(const PartitionEntry&)>& going) {
  const std::vector<std::uint64_t>& open = frame_.openVolumes();
  for (const PartitionEntry& p : device.partitions) {
    if (going(p) && std::find(open.begin(), open.end(), CMainFrame::KeyOf(p)) != open.end()) {
      ShowMessage(this, lang::Tr(res::kStrAlreadyOpen));
      return true;
    }
  }
  return false;
}

void CMendoraLeftTreeCtrl::Remove() {
  CMendoraCtrlItem* item = GetSelectedItem();
  if (!deviceTree_ || item == nullptr || !NotBusy()) return;
  const QString text = GetItemText(item, 0);
  const std::string name = text.toStdString();
  DeviceList& devices = frame_.devices();
  // A region "Region<N> On <medium>", or a medium.
  const bool region = text.startsWith(QLatin1String(kRegionPrefix));
  const std::size_t on = name.find(" On ");
  DiskDevice* medium =
      !region ? FindMedium(devices, name)
              : (on == std::string::npos ? nullptr : FindMedium(devices, name.substr(on + 4)));
  if (medium != nullptr && ShownInVolumeWindow(*medium, [&](const PartitionEntry& p) {
        return !region || p.name == name;
      }))
    return;
  if (const DiskDevice* volume = !region && medium != nullptr ? LogicalVolumeOn(devices, *medium) : nullptr) {
    ShowMessage(this, lang::Tr(res::kStrPartOfLogicalVolume).arg(QString::fromStdString(volume->displayName)));
    return;
  }
  DeleteItem(item);
  currentDevice = nullptr;
  currentPartition = nullptr;
  if (region) {
    RemoveRegion(devices, name);
    return;
  }
  if (medium == nullptr) return;
  ResetScanResults(*medium);
  medium->partitions.clear();
  if (medium->IsKind(MediumKind::VirtualRaid)) {
    ReleaseRaidSet(*medium);
    frame_.currentRaid = nullptr;
  }
  std::vector<DiskDevice*>& members = frame_.raidMembers;
  members.erase(std::remove(members.begin(), members.end(), medium), members.end());
  frame_.propertiesPane()->RaidMembersChanged();
  devices.remove_if([medium](const DiskDevice& d) { return &d == medium; });
}

void CMendoraLeftTreeCtrl::Refresh() {
  if (!NotBusy()) return;
  if (CMendoraLeftTreeCtrl* tree = DeviceTree()) tree->FillDeviceTree();
}

void CMendoraLeftTreeCtrl::CheckAll(bool checked) {
  const int state = checked ? 1 : 0;
  if (CMendoraCtrlItem* first = GetRootItem()) SetCheck(first, state);
  CMendoraDocWnd* active = frame_.ActiveDocument();
  CMendoraRightListCtrl* list = active != nullptr ? active->fileList() : nullptr;
  if (list == nullptr) return;
  for (CMendoraCtrlItem* row = list->GetRootItem(); row != nullptr;
       row = list->GetNextSiblingItem(row))
    list->SetCheck(row, state);
}

void CMendoraLeftTreeCtrl::AddToVirtualRaid() {
  for (CMendoraCtrlItem* item : GetSelectedItems()) {
    if (GetParentItem(item) != nullptr) continue;
    DiskDevice* medium = FindMedium(frame_.devices(), GetItemText(item, 0).toStdString());
    if (medium == nullptr) continue;
    frame_.raidMembers.push_back(medium);
    SendLog(frame_.messages(), "Virtual Raid", medium->displayName + " added to the RAID members",
            kLogInfo);
  }
  frame_.propertiesPane()->RaidMembersChanged();
}

void CMendoraLeftTreeCtrl::MediumView() {
  DiskDevice* device = SelectedDevice();
  if (device == nullptr) return;
  QString what = Text(device->displayName);
  if (currentPartition != nullptr)
    what = Text(currentPartition->name) + QStringLiteral(" on ") + what;
  CDeviceViewDlg view([this](std::function<void()> read) { return StartAction(std::move(read)); },
                      frame_.messages(), this);
  view.setWindowTitle(view.windowTitle() + QStringLiteral(" - ") + what);
  view.device = device;
  view.partition = currentPartition;
  view.exec();
}

void CMendoraLeftTreeCtrl::ShowHex() { ShowMessage(this, QStringLiteral("ShowHex")); }

void CMendoraLeftTreeCtrl::OpenImage() {
  if (!NotBusy()) return;
  const QStringList paths = AskForFiles(
      this, FileDialogMode::OpenMany,
      QStringLiteral("Vmdk Files (*.vmdk);;IMG Files (*.img);;DSK Files (*.dsk);;"
                     "Disk images (*.img *.dsk *.iso *.vmdk *.vhd *.vhdx *.qcow2 *.E01 *.Ex01 *.001 *.aa *.dmg Info.plist);;"
                     "All Files (*)"),
      QStringLiteral("vmdk"));
  if (paths.isEmpty()) return;
  OpenImages(std::vector<QString>(paths.begin(), paths.end()));
}

void CMendoraLeftTreeCtrl::OpenImages(const std::vector<QString>& paths) {
  if (!NotBusy()) return;
  DeviceList& devices = frame_.devices();
  for (const QString& path : paths) {
    const std::string file = path.toStdString();
    if (FindOpenedMedium(devices, file) != nullptr) {
      Warn(std::string(kFileAlreadyOpenedText));
      continue;
    }
    std::string why;
    if (!OpenImageFile(file, devices, &why, nullptr, frame_.messages())) {
      SendLog(frame_.messages(), "error", "Open: " + file + " failed", kLogError);
      // A file that is there but does not open as an image: say why.
      if (!why.empty() && std::filesystem::exists(file))
        SendLog(frame_.messages(), "warning", file + ": " + why, kLogWarning);
    }
  }
  if (CMendoraLeftTreeCtrl* tree = DeviceTree()) tree->FillDeviceTree();
}

void CMendoraLeftTreeCtrl::QuickScan() {
  DiskDevice* device = SelectedDevice();
  PartitionEntry* partition = currentPartition;
  if (device == nullptr) return;
  // The scan replaces the finds of an earlier quick scan, all but the partition it scans.
  if (ShownInVolumeWindow(*device, [partition](const PartitionEntry& p) {
        return p.kind == kOriginQuickScan && &p != partition;
      }))
    return;
  RunWithProgress(QStringLiteral("Scan partition"), [this, device, partition] {
    ops::QuickScan({{device, partition, frame_.messages(), progressBridge_}, {}});
  });
}

void CMendoraLeftTreeCtrl::PartitionScan() {
  if (!NotBusy()) return;
  CMendoraDocWnd* active = frame_.ActiveDocument();
  if (active == nullptr) return;
  active->ShowScanMapPage();
  CMendoraCtrlItem* item = GetSelectedItem();
  if (item == nullptr) return;
  if (GetParentItem(item) == nullptr) {
    Warn(kSelectDeviceText);
    return;
  }
  ResolveFromSelection();
  DiskDevice* device = currentDevice;
  PartitionEntry* partition = currentPartition;
  if (partition == nullptr) {
    Warn(kSelectDeviceText);
    return;
  }
  if (!ops::IsHfsFamily(*partition)) {
    Warn(std::string(kWrongFileSystemText));
    return;
  }
  // The scan replaces its earlier rebuilt copy of the partition and that copy's file types.
  if (ShownInVolumeWindow(*device, [partition](const PartitionEntry& p) {
        return (p.kind == kOriginRebuilt || p.kind == kOriginFileType) && &p != partition &&
               p.start == partition->start && p.size == partition->size;
      }))
    return;
  CScanParaDlg parameters(*device, *partition, {scanOptions_, scanSelection_, scanSavePath_, false},
                          this);
  if (parameters.exec() != QDialog::Accepted) return;
  const ScanParaChoice& choice = parameters.choice();
  scanOptions_ = choice.options;
  scanSelection_ = choice.selection;
  scanSavePath_ = choice.savePath;
  // The dialog's start button has removed the earlier rebuilt copy.
  ops::DeepScanRequest request{{device, partition, frame_.messages(), scanMapBridge_},
                               std::nullopt,
                               {choice.savePath.toStdString(), choice.replaceConfirmed},
                               false};
  if (choice.signatures()) request.signatures = choice.selection;
  request.ends = choice.ends;
  // No progress dialog: the scan map page draws the scan's progress; Stop cancels it.
  if (CScanDlg* map = doc_.scanMap()) map->SetScanTarget(device, *partition);
  g_cancelRequest.store(0);
  // Refused: the tree shows the medium without the copy the dialog removed.
  if (!StartAction([request] { ops::DeepScan(request); }) && parameters.removedEarlierCopy())
    FillDeviceTree();
}

void CMendoraLeftTreeCtrl::ScanFileType() {
  DiskDevice* device = SelectedDevice();
  PartitionEntry* partition = currentPartition;
  if (device == nullptr) return;
  // The scan replaces the file-type results of the range it scans.
  if (ShownInVolumeWindow(*device, [partition](const PartitionEntry& p) {
        return p.kind == kOriginFileType && &p != partition &&
               (partition == nullptr || (p.start == partition->start && p.size == partition->size));
      }))
    return;
  CFileTypeDlg types(this);
  if (types.exec() != QDialog::Accepted) return;
  fileTypeSelection_ = types.selection();
  RunWithProgress(
      QStringLiteral("Scan File Type"), [this, device, partition, selection = fileTypeSelection_, ends = types.ends()] {
        ops::FileTypeScan({{device, partition, frame_.messages(), progressBridge_}, selection, {}, ends});
      });
}

void CMendoraLeftTreeCtrl::ExtractFreeSpace() {
  if (!NotBusy()) return;
  // The partition resolved last, then the one selected now: both must be HFS Plus or HFSX.
  const auto readable = [](const PartitionEntry& p) {
    const HfsFlavour flavour = FlavourOf(p);
    return flavour == HfsFlavour::Plus || flavour == HfsFlavour::X;
  };
  if (currentPartition == nullptr) {
    Warn(kSelectPartitionText);
    return;
  }
  if (!readable(*currentPartition)) {
    Warn(std::string(kWrongFileSystemText));
    return;
  }
  CMendoraCtrlItem* item = GetSelectedItem();
  if (item == nullptr || GetParentItem(item) == nullptr) {
    Warn(kSelectPartitionText);
    return;
  }
  ResolveFromSelection();
  DiskDevice* device = currentDevice;
  PartitionEntry* partition = currentPartition;
  if (device == nullptr || partition == nullptr) return;
  if (!readable(*partition)) {
    Warn(std::string(kWrongFileSystemText));
    return;
  }
  CFreeSpaceDlg target(Text(device->displayName), Text(partition->name), this);
  if (target.exec() != QDialog::Accepted) return;
  freeSpacePath_ = target.path();
  keepOffsets_ = target.keepOffsets();
  const ops::FreeSpaceRequest request{{device, partition, frame_.messages(), progressBridge_},
                                      freeSpacePath_.toStdString(),
                                      keepOffsets_,
                                      target.replaceConfirmed()};
  RunWithProgress(QStringLiteral("Extract free space"),
                  [request] { ops::ExtractFreeSpace(request); });
}

void CMendoraLeftTreeCtrl::CreateRegion() {
  if (!NotBusy()) return;
  CMendoraCtrlItem* item = GetSelectedItem();
  if (item == nullptr) return;
  if (GetParentItem(item) != nullptr) {
    Warn(kSelectDeviceText);
    return;
  }
  const std::string name = GetItemText(item, 0).toStdString();
  const std::string id = GetItemText(item, 1).toStdString();
  DiskDevice* device = nullptr;
  for (DiskDevice& d : frame_.devices()) {
    if (d.displayName == name && d.idText == id) {
      device = &d;
      break;
    }
  }
  if (device == nullptr) return;
  CCreateRegionDlg region(device->sizeBytes, device->sectorSize, this);
  if (region.exec() != QDialog::Accepted) return;
  currentDevice = device;
  currentPartition = nullptr;
  // One item is added here instead of refilling the whole tree.
  LogsOnly messages(frame_.messages());
  const ops::RegionResult result =
      ops::CreateRegion(*device, region.start(), region.size(), &messages);
  if (result.region != nullptr) InsertPartitionItem(item, *result.region);
}

DiskDevice* CMendoraLeftTreeCtrl::SelectedDevice() {
  if (!NotBusy() || !ResolveFromSelection()) return nullptr;
  if (currentDevice == nullptr) Warn(kSelectDeviceText);
  return currentDevice;
}

DiskDevice* CMendoraLeftTreeCtrl::SelectedMedium() {
  if (!NotBusy()) return nullptr;
  CMendoraCtrlItem* item = GetSelectedItem();
  if (item == nullptr || GetParentItem(item) != nullptr) {
    Warn(kSelectDeviceText);
    return nullptr;
  }
  ResolveFromSelection();
  return currentDevice;
}

void CMendoraLeftTreeCtrl::SaveScanInformation() {
  DiskDevice* device = SelectedMedium();
  if (device == nullptr) return;
  const QStringList path = AskForFiles(this, FileDialogMode::Save,
                                       QStringLiteral("mndscn files (*.mndscn);;All files (*)"),
                                       QStringLiteral("mndscn"), QStringLiteral("mendora.mndscn"));
  if (path.isEmpty()) return;
  scanInfoPath_ = path.front();
  RunWithProgress(QStringLiteral("Save Scan Information"), [this, device,
                                                            file = scanInfoPath_.toStdString()] {
    ops::SaveScanInformation({{device, nullptr, frame_.messages(), progressBridge_}, file, true});
  });
}

void CMendoraLeftTreeCtrl::OpenScanInformation() {
  DiskDevice* device = SelectedMedium();
  if (device == nullptr) return;
  const QStringList path = AskForFiles(this, FileDialogMode::OpenOne,
                                       QStringLiteral("mndscn files (*.mndscn);;All files (*)"),
                                       QStringLiteral("mndscn"));
  if (path.isEmpty()) return;
  // Loading replaces every scan result of the medium.
  if (ShownInVolumeWindow(*device, [](const PartitionEntry& p) { return p.kind != kOriginMap; }))
    return;
  scanInfoPath_ = path.front();
  RunWithProgress(
      QStringLiteral("Open Scan Information"), [this, device, file = scanInfoPath_.toStdString()] {
        ops::OpenScanInformation({{device, nullptr, frame_.messages(), progressBridge_}, file});
      });
}

void CMendoraLeftTreeCtrl::ClearScanResults() {
  DiskDevice* device = SelectedMedium();
  if (device == nullptr ||
      ShownInVolumeWindow(*device, [](const PartitionEntry& p) { return p.kind != kOriginMap; }))
    return;
  // The device change it reports refills the tree.
  ops::ClearScanResults(*device, frame_.messages());
}

}  // namespace mendora::app
