// The model under the tree-list control: items on the heap (their addresses are the handles
// callers keep), each with its column texts, text colour, image, check state, record reference
// and children. The control is its only writer.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/widgets/tree_list_ctrl.h"

namespace mendora::widgets {

struct CMendoraCtrlItem {
  CMendoraCtrlItem* parent = nullptr;
  std::vector<QString> texts;               // by column; missing entries are empty
  std::vector<CMendoraCtrlItem*> children;  // owned
  QIcon icon;                               // drawn instead of the image when not null
  QColor textColor;                         // invalid: the view's colour
  ItemRecord record;
  int image = -1;          // index into the control's image list
  mutable int row = 0;     // last known index among the parent's children
  std::uint8_t check = 0;  // 0 unchecked, 1 checked, 2 partly checked
};

// The order of sorted insertion: case-insensitive (by case-folded UTF-16 units), runs of the
// digits 0-9 compared by their value ("Partition2" before "Partition10"); names equal that way
// are ordered by their plain UTF-16 comparison. Negative, zero or positive.
int CompareItemTexts(const QString& a, const QString& b);

class TreeListModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TreeListModel(QObject* parent = nullptr);
  ~TreeListModel() override;

  CMendoraCtrlItem* root() { return &root_; }
  const CMendoraCtrlItem* root() const { return &root_; }
  bool Owns(const CMendoraCtrlItem* item) const;
  int RowOf(const CMendoraCtrlItem* item) const;
  QModelIndex IndexOf(const CMendoraCtrlItem* item, int column = 0) const;
  CMendoraCtrlItem* ItemOf(const QModelIndex& index) const;

  int InsertColumn(const QString& title);
  const std::vector<QString>& ColumnTitles() const { return titles_; }
  void SetCheckBoxes(bool on);
  bool CheckBoxes() const { return checkBoxes_; }
  void SetImages(std::vector<QIcon> images);

  CMendoraCtrlItem* Insert(const QString& text, CMendoraCtrlItem* parent, InsertAt at);
  // Calls visit(item) for every item of the subtree (item included) before removing it.
  template <typename Visit>
  void Remove(CMendoraCtrlItem* item, Visit visit);
  void RemoveAll();

  void SetText(CMendoraCtrlItem* item, int column, const QString& text);
  void SetImage(CMendoraCtrlItem* item, int image);
  void SetIcon(CMendoraCtrlItem* item, const QIcon& icon);
  void SetTextColor(CMendoraCtrlItem* item, const QColor& color);
  void SetCheck(CMendoraCtrlItem* item, int state);
  // The user set item to state (0 or 1): every descendant gets it; each ancestor gets it too
  // while all the children below it agree, and from the first one whose children disagree up
  // to the top every ancestor is partly checked.
  void SetCheckFromUser(CMendoraCtrlItem* item, int state);

  // Structural changes between BeginFill and EndFill reach the views as one reset.
  void BeginFill();
  void EndFill();
  bool Filling() const { return fillDepth_ > 0; }

  // Calls visit(item) for every item below parent, in display order (pre-order).
  template <typename Visit>
  static void ForEachBelow(const CMendoraCtrlItem* parent, Visit visit);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 signals:
  // A check mark set through the view (a click or the space bar), after its propagation.
  void checkToggledByUser(mendora::widgets::CMendoraCtrlItem* item);

 private:
  void ItemChanged(const CMendoraCtrlItem* item, int firstColumn, int lastColumn,
                   const QList<int>& roles);
  void ChildrenChanged(const CMendoraCtrlItem* parent, int column, const QList<int>& roles);
  static void DeleteSubtree(CMendoraCtrlItem* item);

  CMendoraCtrlItem root_;
  std::vector<QString> titles_;
  std::vector<QIcon> images_;
  bool checkBoxes_ = false;
  int fillDepth_ = 0;
};

template <typename Visit>
void TreeListModel::ForEachBelow(const CMendoraCtrlItem* parent, Visit visit) {
  // An explicit stack: a tree of damaged data may be deeper than the thread's stack allows.
  struct Level {
    const CMendoraCtrlItem* item;
    std::size_t next;
  };
  std::vector<Level> stack{{parent, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.item->children.size()) {
      stack.pop_back();
      continue;
    }
    CMendoraCtrlItem* child = level.item->children[level.next++];
    visit(child);
    if (!child->children.empty()) stack.push_back({child, 0});
  }
}

template <typename Visit>
void TreeListModel::Remove(CMendoraCtrlItem* item, Visit visit) {
  CMendoraCtrlItem* parent = item->parent;
  const int row = RowOf(item);
  visit(item);
  ForEachBelow(item, visit);
  if (!Filling()) beginRemoveRows(IndexOf(parent), row, row);
  parent->children.erase(parent->children.begin() + row);
  DeleteSubtree(item);
  if (!Filling()) endRemoveRows();
}

}  // namespace mendora::widgets
