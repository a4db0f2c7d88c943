// The file list of a volume window: one row per entry of the folder selected in the folder
// tree (name with its icon by name, size, created, modified, and the record it shows), the
// deleted ones in red; its context menu with the viewers and the statistics.
#pragma once

#include <cstdint>
#include <vector>

#include "app/widgets/tree_list_ctrl.h"

namespace mendora::app {

class CMainFrame;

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

 private:
  void OnRightButtonReleased(const QPoint& point);
  CMainFrame& frame_;
};

}  // namespace mendora::app
