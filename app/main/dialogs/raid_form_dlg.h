// The virtual RAID form of the properties pane. Its frame holds three panels: the member list
// above (the media chosen with Add to virtual RAID, in member order, each markable as missing),
// the layout grid below on the left (one column per member, one row per stripe row, editable
// cell by cell) and the parameter panel below on the right, whose type, parity layout and
// delay regenerate the grid. Create builds the current virtual RAID set from them; Save and
// Open write and read the grid and the parameters as a ".mndd" description.
#pragma once

#include <QLineEdit>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/raid.h"

class QComboBox;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace mendora::app {

class CMainFrame;

// The editor over a grid cell: digits and the capital letters P and Q only. A typed character
// first empties a text of two characters or more; then a digit is inserted, P or Q replaces the
// whole text, and anything else is dropped.
class CItemEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CItemEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The layout grid: a click selects a cell, a second click on the selected cell edits it, a
// click beside the cells clears the selection. Each cell paints its own text; "P" cells are
// filled, the selected one gets a focus rectangle as wide as its text.
class CEditListCtrl : public QTableWidget {
  Q_OBJECT
 public:
  explicit CEditListCtrl(QWidget* parent = nullptr);

  // The cell selected (row, column), or (-1, -1).
  int selectedRow() const { return selectedRow_; }
  int selectedColumn() const { return selectedColumn_; }
  void SelectCell(int row, int column);
  // Shows a grid: its column titles 0 to n − 1 and its cell texts; the selection goes.
  void ShowGrid(const RaidGrid& grid);
  RaidGrid Grid() const;
  // Every column as wide as the others, together the viewport's width.
  void EqualColumns();
  bool editing() const { return state() == QAbstractItemView::EditingState; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int selectedRow_ = -1;
  int selectedColumn_ = -1;
};

// Paints the grid's cells and gives them a CItemEdit.
class CGridCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit CGridCellDelegate(CEditListCtrl& grid) : QStyledItemDelegate(&grid), grid_(grid) {}
  static constexpr int kTextIndent = 6;
  static constexpr int kEditorIndent = 4;
  static constexpr int kEmptyTextWidth = 41;
  static constexpr int kFocusPadding = 10;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 private:
  CEditListCtrl& grid_;
};

// The upper half of the frame, and the lower half split into its left and right panels;
// every resize gives each half the same share.
class CMyFrameWnd : public QSplitter {
  Q_OBJECT
 public:
  CMyFrameWnd(QWidget* upper, QWidget* lowerLeft, QWidget* lowerRight, QWidget* parent);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSplitter* lower_ = nullptr;
};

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
  // What the set is built from: the members, the parameters and the grid as shown.
  RaidForm Form() const;
  // The create button: builds the current virtual RAID set and refreshes its device item.
  void Create();
  // The grid the member count, type, parity layout and delay give (nothing without members).
  void RegenerateGrid();
  // The save button: the grid and the parameters into a ".mndd" file chosen in a file dialog.
  void SaveDescription();
  // The open button: a ".mndd" file's parameters and grid into the form; the members stay.
  void OpenDescription();
  // Both without the file dialog; false with the reason in the output pane.
  bool SaveDescriptionTo(const QString& path);
  bool LoadDescriptionFrom(const QString& path);

  QTreeWidget* memberList() const { return members_; }
  CEditListCtrl* grid() const { return grid_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowMembers(const std::vector<bool>& missing);
  std::vector<bool> MissingMarks() const;
  RaidParameters Parameters() const;
  void Report(const std::string& text, std::uint8_t level) const;

  CMainFrame& frame_;
  CMyFrameWnd* panels_ = nullptr;
  QTreeWidget* members_ = nullptr;
  CEditListCtrl* grid_ = nullptr;
  QComboBox* type_ = nullptr;
  QComboBox* blockSize_ = nullptr;
  QComboBox* parity_ = nullptr;
  QLineEdit* offset_ = nullptr;
  QLineEdit* delay_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* open_ = nullptr;
  // The media the list rows show, in row order.
  std::vector<DiskDevice*> shown_;
};

}  // namespace mendora::app
