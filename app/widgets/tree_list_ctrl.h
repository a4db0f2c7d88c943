// The tree-list control of the desktop program: a tree whose items carry several text
// columns, a text colour, an image, a three-state check mark and an optional typed reference
// to the record they show. The device tree, the folder tree, the file list and the
// information list are built on it. It is a view over its own model, so that a list of many
// thousands of rows fills and scrolls quickly; call it from the GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QTreeView>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace mendora::widgets {

class TreeListModel;
struct CMendoraCtrlItem;  // an item handle; valid until the item or its parent is deleted

// Where InsertItem places a new item among its siblings. Sorted compares the texts of column 0
// ignoring case, runs of digits by their value ("Partition2" before "Partition10"), and puts
// the item after a sibling that is not greater and before one that is greater (after equal
// ones): among siblings in that order, its place in the order; appended items that break the
// order stay where they are.
enum class InsertAt : std::uint8_t { Last, Sorted };

// What an item refers to, beside its texts: a record of the engine (its address), typed.
struct ItemRecord {
  enum class Kind : std::uint8_t { None, Catalog, FileType } kind = Kind::None;
  const void* record = nullptr;
};

class CMendoraCtrlCtrl : public QTreeView {
  Q_OBJECT
 public:
  explicit CMendoraCtrlCtrl(QWidget* parent = nullptr);
  ~CMendoraCtrlCtrl() override;

  // Columns, in insertion order; column 0 is the tree column. Width 0 hides a column.
  int InsertColumn(const QString& title, int width);
  void SetColumnWidth(int column, int width);
  int GetColumnCount() const;
  // Check boxes on every item (the device tree and the file list have them).
  void SetCheckBoxes(bool on);
  bool CheckBoxes() const;
  // Images by index (the 16x16 tree images); SetItemImage picks one.
  void SetImageList(std::vector<QIcon> images);

  // A new item with the text of column 0 under parent (null: top level); null when refused.
  CMendoraCtrlItem* InsertItem(const QString& text, CMendoraCtrlItem* parent = nullptr,
                               InsertAt at = InsertAt::Last);
  void SetItemText(CMendoraCtrlItem* item, int column, const QString& text);
  QString GetItemText(const CMendoraCtrlItem* item, int column) const;
  void SetItemImage(CMendoraCtrlItem* item, int image);         // index into the image list
  void SetItemIcon(CMendoraCtrlItem* item, const QIcon& icon);  // an icon of its own
  void SetItemTextColor(CMendoraCtrlItem* item, const QColor& color);
  QColor GetItemTextColor(const CMendoraCtrlItem* item) const;  // invalid: default colour
  void SetItemRecord(CMendoraCtrlItem* item, ItemRecord record);
  ItemRecord GetItemRecord(const CMendoraCtrlItem* item) const;
  // 0 unchecked, 1 checked, 2 partly checked. SetCheck changes that item only.
  void SetCheck(CMendoraCtrlItem* item, int state);
  int GetCheck(const CMendoraCtrlItem* item) const;
  // What a click on the check box does, without the signal: item gets state (0 or 1), its
  // descendants too; each ancestor gets it while all children below it agree, and from the
  // first ancestor whose children disagree up to the top level every ancestor is partly checked.
  void SetCheckAndPropagate(CMendoraCtrlItem* item, int state);

  // Navigation; null at the end of a level. GetRootItem is the first top-level item.
  CMendoraCtrlItem* GetRootItem() const;
  CMendoraCtrlItem* GetChildItem(const CMendoraCtrlItem* item) const;
  CMendoraCtrlItem* GetNextSiblingItem(const CMendoraCtrlItem* item) const;
  CMendoraCtrlItem* GetParentItem(const CMendoraCtrlItem* item) const;
  int GetChildCount(const CMendoraCtrlItem* item) const;  // null: top-level items
  bool ItemHasChildren(const CMendoraCtrlItem* item) const;

  // The focused (current) item, and every selected item in display order.
  CMendoraCtrlItem* GetSelectedItem() const;
  std::vector<CMendoraCtrlItem*> GetSelectedItems() const;
  void SelectItem(CMendoraCtrlItem* item);
  void Expand(CMendoraCtrlItem* item, bool expand = true);
  bool IsExpanded(const CMendoraCtrlItem* item) const;
  void DeleteItem(CMendoraCtrlItem* item);
  void DeleteAllItems();
  // The item under a point of the viewport, or null (also between BeginFill and EndFill).
  CMendoraCtrlItem* HitTest(const QPoint& viewportPoint) const;

  // Many insertions at once: the view is told once at EndFill instead of per item (calls
  // nest). The current item, the selection, the expanded items and the scroll position of
  // items that outlive the fill are kept; a fill that deleted all items starts at the top.
  void BeginFill();
  void EndFill();

  QModelIndex IndexOf(const CMendoraCtrlItem* item, int column = 0) const;
  CMendoraCtrlItem* ItemAt(const QModelIndex& index) const;
  TreeListModel* listModel() const { return model_.get(); }

 signals:
  // Mouse events the subclasses act on, after the default handling has run.
  void leftButtonReleased(const QPoint& viewportPoint);
  void rightButtonReleased(const QPoint& viewportPoint);
  void leftButtonDoubleClicked(const QPoint& viewportPoint);
  // A check mark changed by the user (the item's descendants and ancestors follow it).
  void checkChanged(mendora::widgets::CMendoraCtrlItem* item);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct FillState;
  // Drops the items of item's subtree from the state kept across a fill and the expanded set.
  void Forget(const CMendoraCtrlItem* item);
  void RestoreAfterFill(FillState& state);

  std::unique_ptr<TreeListModel> model_;
  std::unique_ptr<FillState> fill_;
  // The expanded items, kept here because a fill resets the view's own record of them.
  std::unordered_set<const CMendoraCtrlItem*> expanded_;
};

}  // namespace mendora::widgets
