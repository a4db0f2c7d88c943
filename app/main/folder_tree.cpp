// The folder tree of a volume window: analyse and mount, Reload and the filter, the folders
// shown level by level, the listing of a folder into the file list, statistics and recovery.
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include <memory>
#include <string>

#include "app/bridge/operation_thread.h"
#include "app/bridge/report_bridge.h"
#include "app/bridge/worker_thread.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/setting_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/properties_pane.h"
#include "app/main/right_list_ctrl.h"
#include "app/widgets/progress_dlg.h"
#include "hfsplus/display_text.h"
#include "hfsplus/statistics.h"
#include "ops/record_actions.h"
#include "ops/volume_actions.h"
#include "scan/file_type_scan.h"

namespace mendora::app {

namespace {

using widgets::CMendoraCtrlItem;
using widgets::ItemRecord;

// Columns of a folder item beside the name: the record's address, and "1" once its child
// folders are in the tree.
constexpr int kAddressColumn = 1;
constexpr int kExpandedColumn = 2;

const QColor kMarkedColor(255, 0, 0);
// A file-type node of this kind is a file as well (no scan of this program makes one).
constexpr std::uint8_t kFileTypeFileOther = 5;

QString AddressText(const void* record) { return QString::number(reinterpret_cast<quintptr>(record)); }

const CatalogNode* CatalogOf(const ItemRecord& r) {
  return r.kind == ItemRecord::Kind::Catalog ? static_cast<const CatalogNode*>(r.record) : nullptr;
}
const FileTypeNode* FileTypeOf(const ItemRecord& r) {
  return r.kind == ItemRecord::Kind::FileType ? static_cast<const FileTypeNode*>(r.record) : nullptr;
}

// A folder item for a record below parent; null when the tree refuses it.
CMendoraCtrlItem* AddFolderItem(widgets::CMendoraCtrlCtrl& tree, CMendoraCtrlItem* parent,
                                const QString& name, ItemRecord record, bool marked) {
  CMendoraCtrlItem* item = tree.InsertItem(name, parent);
  if (item == nullptr) return nullptr;
  tree.SetItemImage(item, marked ? res::kImageMarkedFolder : res::kImageFolder);
  if (marked) tree.SetItemTextColor(item, kMarkedColor);
  tree.SetItemText(item, kAddressColumn, AddressText(record.record));
  tree.SetItemRecord(item, record);
  return item;
}

}  // namespace

void CMendoraLeftTreeCtrl::AnalyseAndMount() {
  if (currentPartition == nullptr || currentDevice == nullptr) return;
  if (!NotBusy()) return;
  filter.options = 0xFF;
  ops::AnalyseRequest request{{currentDevice, currentPartition, frame_.messages(), progressBridge_}};
  if (CPropertiesPane* pane = frame_.propertiesPane();
      pane != nullptr && pane->settingDlg() != nullptr)
    request.examineSlack = pane->settingDlg()->examineSlack();
  const std::string fileSystem = currentPartition->fileSystem;
  // The worker waits while the GUI thread marks the records and fills the tree from them.
  request.mount = [this, fileSystem] {
    bridge::CallOnThreadOf(this, [this, &fileSystem] {
      ApplyFilter(fileSystem);
      FillFolderTree(fileSystem);
    });
  };
  RunWithProgress(QStringLiteral("Analyse File system"),
                  [this, request] { ops::AnalyseAndMount(*volume_, request); });
}

void CMendoraLeftTreeCtrl::Reload() {
  if (!NotBusy()) return;
  filterGeneration = 0;
  filter.generation = 0;
  // The rows and items point into the records the analysis replaces: they go first.
  if (CMendoraRightListCtrl* list = doc_.fileList()) list->DeleteAllItems();
  DeleteAllItems();
  if (currentPartition != nullptr) InsertItem(QString::fromStdString(currentPartition->name));
  AnalyseAndMount();
}

void CMendoraLeftTreeCtrl::Refilter() {
  if (!NotBusy()) return;
  CMendoraCtrlItem* top = GetRootItem();
  if (top == nullptr || currentDevice == nullptr || currentPartition == nullptr) return;
  const QString text = GetItemText(top, 0);
  if (CMendoraRightListCtrl* list = doc_.fileList()) list->DeleteAllItems();
  DeleteAllItems();
  InsertItem(text);
  const std::string fileSystem = currentPartition->fileSystem;
  worker_->Start(LinesFor(OperationKind::Filter, currentDevice->displayName, currentPartition->name),
                 frame_.messages(), nullptr, [this, fileSystem](OperationRun&) {
                   bridge::CallOnThreadOf(this, [this, &fileSystem] {
                     ApplyFilter(fileSystem);
                     FillFolderTree(fileSystem);
                   });
                 });
}

void CMendoraLeftTreeCtrl::ApplyFilter(const std::string& fileSystem) {
  CountOffGuiThread();
  if (fileSystem == kFileTypeFileSystem) return;
  FileFilter marking = filter;
  marking.generation = filterGeneration;
  mendora::ApplyFilter(*volume_, marking);
}

void CMendoraLeftTreeCtrl::FillFolderTree(const std::string& fileSystem) {
  CountOffGuiThread();
  CMendoraCtrlItem* top = GetRootItem();
  if (top == nullptr) return;
  BeginFill();
  if (fileSystem != kFileTypeFileSystem) {
    // Shown whatever their mark, in the tree's own colour.
    for (CatalogNode* folder : TopLevelFolders(*volume_)) {
      CMendoraCtrlItem* item = AddFolderItem(*this, top, QString::fromStdU16String(folder->name),
                                             {ItemRecord::Kind::Catalog, folder}, false);
      if (item == nullptr) break;
      ExpandFolder(item);
    }
  } else if (!volume_->fileTypeGroups.empty()) {
    const FileTypeNode& root = volume_->fileTypeGroups.front();
    if (CMendoraCtrlItem* item = AddFolderItem(*this, top, QString::fromStdString(root.name),
                                               {ItemRecord::Kind::FileType, &root}, false))
      ExpandFolder(item);
  }
  EndFill();
  if (CMendoraCtrlItem* first = GetChildItem(top)) {
    Expand(top);
    SelectItem(first);
    ShowSelectedFolder();  // as a left button released on it
  }
}

void CMendoraLeftTreeCtrl::ExpandFolder(CMendoraCtrlItem* item) {
  CountOffGuiThread();
  if (item == nullptr || GetItemText(item, kExpandedColumn) == QStringLiteral("1")) return;
  SetItemText(item, kExpandedColumn, QStringLiteral("1"));
  const ItemRecord record = GetItemRecord(item);
  BeginFill();
  if (const CatalogNode* folder = CatalogOf(record)) {
    for (const CatalogNode* child : folder->children) {
      if (child == nullptr || child->filterMark != filterGeneration || !IsFolderKind(child->kind)) continue;
      if (!AddFolderItem(*this, item, QString::fromStdU16String(child->name),
                         {ItemRecord::Kind::Catalog, child}, child->kind == kKindFolderMarked))
        break;
    }
  } else if (const FileTypeNode* node = FileTypeOf(record)) {
    for (const FileTypeNode& child : node->children) {
      if (child.mark != filterGeneration || !child.IsFolder()) continue;
      if (!AddFolderItem(*this, item, QString::fromStdString(child.name),
                         {ItemRecord::Kind::FileType, &child}, false))
        break;
    }
  }
  EndFill();
}

void CMendoraLeftTreeCtrl::ListFolder(CMendoraCtrlItem* item) {
  CountOffGuiThread();
  CMendoraRightListCtrl* list = doc_.fileList();
  if (list == nullptr) return;
  list->DeleteAllItems();
  const ItemRecord record = GetItemRecord(item);
  list->BeginFill();
  // The listing ends at the first entry that is neither a folder nor a file, or that the list
  // refuses.
  if (const CatalogNode* folder = CatalogOf(record)) {
    for (const CatalogNode* child : folder->children) {
      if (child == nullptr || child->filterMark != filterGeneration) continue;
      if (!IsFolderKind(child->kind) && !IsFileKind(child->kind)) break;
      if (list->AddRecordRow(*child) == nullptr) break;
    }
  } else if (const FileTypeNode* node = FileTypeOf(record)) {
    for (const FileTypeNode& child : node->children) {
      if (child.mark != filterGeneration) continue;
      const std::uint8_t kind = child.Kind();
      if (kind != kFileTypeFolder && kind != kFileTypeFile && kind != kFileTypeFileOther) break;
      if (list->AddRecordRow(child) == nullptr) break;
    }
  }
  list->EndFill();
}

void CMendoraLeftTreeCtrl::ShowSelectedFolder() {
  CMendoraRightListCtrl* list = doc_.fileList();
  if (list == nullptr) return;
  list->DeleteAllItems();
  CMendoraCtrlItem* item = GetSelectedItem();
  if (currentPartition == nullptr || item == nullptr || GetParentItem(item) == nullptr) return;
  ExpandFolder(item);
  ListFolder(item);
}

void CMendoraLeftTreeCtrl::ShowFolderMenu(const QPoint& viewportPoint) {
  CMendoraCtrlItem* item = HitTest(viewportPoint);
  if (item == nullptr || GetParentItem(item) == nullptr) return;
  if (std::unique_ptr<QMenu> menu = ContextMenu()) menu->exec(viewport()->mapToGlobal(viewportPoint));
}

void CMendoraLeftTreeCtrl::CollectCheckedRecords(CMendoraCtrlItem* start, std::vector<ItemRecord>& records,
                                                 bool single) const {
  auto add = [&records, this](const CMendoraCtrlItem* item) {
    const ItemRecord r = GetItemRecord(item);
    if (r.kind != ItemRecord::Kind::None) records.push_back(r);
  };
  if (single) {
    if (start != nullptr) add(start);
    return;
  }
  // Pre-order over the siblings from start; a partly checked item is not taken itself but its
  // children are, and then its next sibling.
  std::vector<CMendoraCtrlItem*> resume;
  CMendoraCtrlItem* item = start;
  for (;;) {
    if (item == nullptr) {
      if (resume.empty()) return;
      item = resume.back();
      resume.pop_back();
      continue;
    }
    const int state = GetCheck(item);
    if (state == 1) add(item);
    if (state == 2) {
      resume.push_back(GetNextSiblingItem(item));
      item = GetChildItem(item);
    } else {
      item = GetNextSiblingItem(item);
    }
  }
}

void CMendoraLeftTreeCtrl::Statistics(bool checkedOnly) {
  std::vector<ItemRecord> records;
  if (checkedOnly) {
    if (CMendoraCtrlItem* top = GetRootItem()) CollectCheckedRecords(GetChildItem(top), records, false);
  } else if (CMendoraCtrlItem* selected = GetSelectedItem()) {
    CollectCheckedRecords(selected, records, true);
  }
  ShowStatistics(records, QStringLiteral("size: %1  Folders: %2  Files: %3"));
}

void CMendoraLeftTreeCtrl::ShowStatistics(const std::vector<ItemRecord>& records, const QString& format) {
  RecordCounts counts;
  if (currentPartition != nullptr && IsFileTypeResult(*currentPartition)) {
    std::vector<const FileTypeNode*> nodes;
    for (const ItemRecord& r : records)
      if (const FileTypeNode* n = FileTypeOf(r)) nodes.push_back(n);
    counts = CountFileTypeRecords(nodes, filterGeneration);
  } else {
    std::vector<const CatalogNode*> nodes;
    for (const ItemRecord& r : records)
      if (const CatalogNode* n = CatalogOf(r)) nodes.push_back(n);
    counts = CountRecords(nodes, filterGeneration);
  }
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("statistical results"),
                  format.arg(QString::fromStdString(FormatSize(static_cast<std::int64_t>(counts.bytes))),
                             QString::number(counts.folders), QString::number(counts.files)),
                  QMessageBox::Ok, this);
  box.exec();
}

void CMendoraLeftTreeCtrl::Recover() {
  std::vector<ItemRecord> records;
  if (CMendoraCtrlItem* top = GetRootItem()) CollectCheckedRecords(GetChildItem(top), records, false);
  if (records.empty()) CollectCheckedRecords(GetSelectedItem(), records, true);
  RecoverRecords(records);
}

void CMendoraLeftTreeCtrl::RecoverRecords(const std::vector<ItemRecord>& records) {
  if (!NotBusy() || volume_->device == nullptr || volume_->partition == nullptr) return;
  ops::RecordSelection selection;
  selection.filterMark = filterGeneration;  // a folder brings along what the window shows in it
  for (const ItemRecord& r : records) {
    if (const CatalogNode* n = CatalogOf(r)) selection.records.push_back(n);
    if (const FileTypeNode* n = FileTypeOf(r)) selection.fileTypeNodes.push_back(n);
  }
  if (selection.records.empty() && selection.fileTypeNodes.empty()) {
    Warn("Please select the folders or files to recover");
    return;
  }
  const QString folder = QFileDialog::getExistingDirectory(this, lang::Tr(res::kCmdRecover));
  if (folder.isEmpty()) return;
  // The destination rules (an existing folder not on the medium, nothing overwritten) are the
  // recovery's own: a refused destination is reported in the output pane.
  RunWithProgress(QStringLiteral("Recover"), [this, selection, destination = folder.toStdString()] {
    ops::RecoverRecords(*volume_, selection, destination);
  });
}

}  // namespace mendora::app
