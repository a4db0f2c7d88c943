// The virtual RAID form of the properties pane: the member list (the media chosen with Add to
// virtual RAID, in member order, each markable as missing), the layout parameters, the layout
// grid they generate, and the create button that builds the current virtual RAID set from them.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/raid.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace mendora::app {

class CMainFrame;

class CRaidFormDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CRaidFormDlg(CMainFrame& frame, QWidget* parent = nullptr);

  // Shows the frame's member list again; members still listed keep their missing marks.
  void MembersChanged();
  // Delete (every selected row), Up and Down (the first selected row) of menu 329.
  void OnMemberCommand(std::uint32_t id);
  // The first submenu of menu 329 for the member list's selection; null with no row selected.
  std::unique_ptr<QMenu> MemberMenu();
  // What the set is built from: the members, the parameters and the grid they generate.
  RaidForm Form() const;
  // The create button: builds the current virtual RAID set and refreshes its device item.
  void Create();

  QTreeWidget* memberList() const { return members_; }
  QTableWidget* grid() const { return grid_; }

 private:
  void ShowMembers(const std::vector<bool>& missing);
  std::vector<bool> MissingMarks() const;
  void ShowGrid();

  CMainFrame& frame_;
  QTreeWidget* members_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QComboBox* type_ = nullptr;
  QComboBox* blockSize_ = nullptr;
  QComboBox* parity_ = nullptr;
  QLineEdit* offset_ = nullptr;
  QLineEdit* delay_ = nullptr;
  QPushButton* create_ = nullptr;
  // The media the list rows show, in row order.
  std::vector<DiskDevice*> shown_;
};

}  // namespace mendora::app
