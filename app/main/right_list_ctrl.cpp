#include "app/main/right_list_ctrl.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

#include <memory>

#include "app/language/resource_ids.h"
#include "app/main/context_menu.h"
#include "app/main/dialogs/file_view_dlg.h"
#include "app/main/dialogs/hex_view_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "hfsplus/display_text.h"
#include "ops/record_actions.h"

namespace mendora::app {

namespace {

using widgets::CMendoraCtrlItem;
using widgets::ItemRecord;

// Columns of a record row beside the name.
constexpr int kSizeColumn = 1;
constexpr int kCreatedColumn = 2;
constexpr int kModifiedColumn = 3;
constexpr int kAddressColumn = 5;
constexpr int kFolderFlagColumn = 6;  // "0" a folder, "1" a file

const QColor kMarkedColor(255, 0, 0);

QString HfsTimeText(std::uint32_t t) { return QString::fromStdString(FormatHfsTime(t)); }

// Without a desktop that names one, Qt's icon theme is "hicolor", which holds next to no icons
// of file types: the freedesktop default theme stands in where it is installed.
void ChooseIconTheme() {
  const QString current = QIcon::themeName();
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  for (const QString& dir : QIcon::themeSearchPaths()) {
    if (QFileInfo::exists(dir + QStringLiteral("/Adwaita/index.theme"))) {
      QIcon::setThemeName(QStringLiteral("Adwaita"));
      return;
    }
  }
}

}  // namespace

CMendoraRightListCtrl::CMendoraRightListCtrl(CMainFrame& frame, QWidget* parent)
    : widgets::CMendoraCtrlCtrl(parent), frame_(frame) {
  SetCheckBoxes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  connect(this, &widgets::CMendoraCtrlCtrl::rightButtonReleased, this,
          &CMendoraRightListCtrl::OnRightButtonReleased);
}

QIcon CMendoraRightListCtrl::FolderIcon() {
  static const QIcon icon = QFileIconProvider().icon(QFileIconProvider::Folder);
  return icon;
}

QIcon CMendoraRightListCtrl::IconForName(const QString& name) {
  // By the extension alone, so a folder of many files asks the MIME database a few times.
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  const auto cached = iconsByExtension_.constFind(extension);
  if (cached != iconsByExtension_.constEnd()) return *cached;
  static const QIcon fallback = [] {
    ChooseIconTheme();
    return QFileIconProvider().icon(QFileIconProvider::File);
  }();
  QIcon icon = fallback;
  if (!extension.isEmpty()) {
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
  }
  iconsByExtension_.insert(extension, icon);
  return icon;
}

CMendoraCtrlItem* CMendoraRightListCtrl::AddRow(const QString& name, bool folder, std::uint64_t size,
                                                ItemRecord record) {
  CMendoraCtrlItem* row = InsertItem(name, nullptr, folder ? widgets::InsertAt::Sorted : widgets::InsertAt::Last);
  if (row == nullptr) return nullptr;
  SetItemIcon(row, folder ? FolderIcon() : IconForName(name));
  SetItemText(row, kSizeColumn, QString::number(size));
  SetItemText(row, kAddressColumn, QString::number(reinterpret_cast<quintptr>(record.record)));
  SetItemText(row, kFolderFlagColumn, folder ? QStringLiteral("0") : QStringLiteral("1"));
  SetItemRecord(row, record);
  return row;
}

CMendoraCtrlItem* CMendoraRightListCtrl::AddRecordRow(const CatalogNode& record) {
  CMendoraCtrlItem* row = AddRow(QString::fromStdU16String(record.name), IsFolderKind(record.kind),
                                 record.size, {ItemRecord::Kind::Catalog, &record});
  if (row == nullptr) return nullptr;
  SetItemText(row, kCreatedColumn, HfsTimeText(record.createTime));
  SetItemText(row, kModifiedColumn, HfsTimeText(record.modifyTime));
  if (record.kind == kKindFolderMarked || record.kind == kKindFileMarked) SetItemTextColor(row, kMarkedColor);
  return row;
}

CMendoraCtrlItem* CMendoraRightListCtrl::AddRecordRow(const FileTypeNode& node) {
  return AddRow(QString::fromStdString(node.name), node.IsFolder(), node.size,
                {ItemRecord::Kind::FileType, &node});
}

std::vector<ItemRecord> CMendoraRightListCtrl::CollectListRecords(bool selectedOnly) const {
  std::vector<ItemRecord> records;
  if (selectedOnly) {
    if (CMendoraCtrlItem* row = GetSelectedItem()) records.push_back(GetItemRecord(row));
    return records;
  }
  for (CMendoraCtrlItem* row = GetRootItem(); row != nullptr; row = GetNextSiblingItem(row))
    if (GetCheck(row) == 1) records.push_back(GetItemRecord(row));
  return records;
}

CMendoraLeftTreeCtrl* CMendoraRightListCtrl::ActiveTree() const {
  CMendoraDocWnd* doc = frame_.ActiveDocument();
  return doc == nullptr || doc->isDeviceWindow() ? nullptr : doc->tree();
}

void CMendoraRightListCtrl::OnCommand(std::uint32_t id) {
  switch (id) {
    case res::kCmdListStatisticsSelected: Statistics(false); return;
    case res::kCmdListStatisticsChecked: Statistics(true); return;
    case res::kCmdHexView: HexView(); return;
    case res::kCmdFilePreview: FilePreview(); return;
    case res::kCmdRecover: Recover(); return;
    default: return;
  }
}

void CMendoraRightListCtrl::OnRightButtonReleased(const QPoint& point) {
  if (HitTest(point) == nullptr || frame_.activeTabIndex() == 0) return;
  CMendoraCtrlItem* selected = GetSelectedItem();
  if (selected == nullptr) return;
  std::unique_ptr<QMenu> menu =
      PackContextMenu(res::kMenuFileList, this, [this](std::uint32_t id) { OnCommand(id); });
  if (!menu) return;
  if (GetItemText(selected, kFolderFlagColumn) == QStringLiteral("0")) {
    for (const std::uint32_t viewer : {res::kCmdHexView, res::kCmdFilePreview})
      if (QAction* action = FindCommand(*menu, viewer)) action->setEnabled(false);
  }
  menu->exec(viewport()->mapToGlobal(point));
}

void CMendoraRightListCtrl::Statistics(bool checkedOnly) {
  if (CMendoraLeftTreeCtrl* tree = ActiveTree())
    tree->ShowStatistics(CollectListRecords(!checkedOnly), QStringLiteral("size: %1  Folders: %2  files: %3"));
}

void CMendoraRightListCtrl::HexView() { ReadForViewer(false); }

void CMendoraRightListCtrl::FilePreview() { ReadForViewer(true); }

void CMendoraRightListCtrl::ReadForViewer(bool preview) {
  CMendoraLeftTreeCtrl* tree = ActiveTree();
  if (tree == nullptr || !tree->NotBusy()) return;
  CMendoraCtrlItem* row = GetSelectedItem();
  // A folder has no content to show: its menu greys both viewers, and the main window's
  // commands do nothing for it either.
  if (row == nullptr || GetItemText(row, kFolderFlagColumn) == QStringLiteral("0")) return;
  ops::FoundRecord found;
  const ItemRecord record = GetItemRecord(row);
  if (record.kind == ItemRecord::Kind::Catalog) found.record = static_cast<const CatalogNode*>(record.record);
  if (record.kind == ItemRecord::Kind::FileType) found.fileTypeNode = static_cast<const FileTypeNode*>(record.record);
  const QString title = preview ? QStringLiteral("File preview") : QStringLiteral("Hex view");
  const QString extension = preview ? PreviewExtension(GetItemText(row, 0)) : QString();
  tree->ShowProgressWindow(title);
  HfsVolume& volume = tree->volume();
  tree->StartAction([this, &volume, found, preview, extension] {
    auto content = std::make_shared<ops::ViewerContent>(ops::ReadViewerContent(volume, found));
    if (content->status != ops::ActionStatus::Done) return;
    // The viewer opens on the GUI thread once the read is over and the busy flag is clear.
    QMetaObject::invokeMethod(
        this,
        [this, content, preview, extension] {
          if (preview) {
            CFileViewDlg viewer(extension, std::move(content->bytes), this);
            viewer.exec();
            return;
          }
          // The content that could not be read shows as no bytes.
          std::vector<std::uint8_t> bytes = content->bytes ? std::move(*content->bytes)
                                                           : std::vector<std::uint8_t>();
          CHexViewDlg viewer(std::move(bytes), content->length, this);
          viewer.exec();
        },
        Qt::QueuedConnection);
  });
}

void CMendoraRightListCtrl::Recover() {
  CMendoraLeftTreeCtrl* tree = ActiveTree();
  if (tree == nullptr) return;
  std::vector<ItemRecord> records = CollectListRecords(false);
  if (records.empty()) records = CollectListRecords(true);
  tree->RecoverRecords(records);
}

}  // namespace mendora::app
