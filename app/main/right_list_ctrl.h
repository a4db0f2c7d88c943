// The file list of a volume window: one row per entry of the folder selected in the folder
// tree (name with its icon by name, size, created, modified, and the record it shows), the
// deleted ones in red; its context menu with the viewers and the statistics.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/widgets/tree_list_ctrl.h"
#include "hfsplus/catalog_node.h"
#include "hfsplus/file_type_node.h"

namespace mendora::app {

class CMainFrame;
class CMendoraLeftTreeCtrl;

class CMendoraRightListCtrl : public widgets::CMendoraCtrlCtrl {
  Q_OBJECT
 public:
  explicit CMendoraRightListCtrl(CMainFrame& frame, QWidget* parent = nullptr);

  // Record references of the selected row (selectedOnly) or of every checked row.
  std::vector<widgets::ItemRecord> CollectListRecords(bool selectedOnly) const;
  void OnCommand(std::uint32_t id);
  void Statistics(bool checkedOnly);
  void HexView();
  void FilePreview();
  // Recover the checked rows, or the selected one when none is checked.
  void Recover();

  // One row for a found record: a folder at its sorted place with the folder icon and "0" in
  // column 6, a file appended with the icon of its name and "1"; size, times (catalog records)
  // and the record's address in column 5. Null when the list refuses the row.
  widgets::CMendoraCtrlItem* AddRecordRow(const CatalogNode& record);
  widgets::CMendoraCtrlItem* AddRecordRow(const FileTypeNode& node);

  // The icon of a file name, from its extension alone (nothing on any disk is looked at).
  QIcon IconForName(const QString& name);
  static QIcon FolderIcon();

 private:
  void OnRightButtonReleased(const QPoint& point);
  // The tree of the active document window (the volume it shows, its generation).
  CMendoraLeftTreeCtrl* ActiveTree() const;
  void ReadForViewer(bool preview);
  widgets::CMendoraCtrlItem* AddRow(const QString& name, bool folder, std::uint64_t size,
                                    widgets::ItemRecord record);

  CMainFrame& frame_;
  QHash<QString, QIcon> iconsByExtension_;
};

}  // namespace mendora::app
