// A tree whose items may carry a check box with three states, shown as a state image in front
// of the item's text: 1 unchecked, 2 partly checked, 3 checked; 0 is an item without a check
// box. Clicking the state image or pressing the space bar on the current item toggles it
// (checked becomes unchecked, anything else checked) and carries the change down to every
// descendant with a check box and up to the ancestors: a parent takes the state its children
// all share, and becomes partly checked as soon as they differ.
#pragma once

#include <QIcon>
#include <QTreeWidget>

#include <vector>

namespace mendora {

class CMutiTreeCtrl : public QTreeWidget {
  Q_OBJECT
 public:
  static constexpr int kNoCheckBox = 0;
  static constexpr int kUnchecked = 1;
  static constexpr int kPartlyChecked = 2;
  static constexpr int kChecked = 3;

  explicit CMutiTreeCtrl(QWidget* parent = nullptr);

  // The images of the states, indexed by state (the entry for 0 is not shown); supplied by
  // the owner. CheckStateImages draws a set in the style of the widget.
  void SetStateImages(std::vector<QIcon> images);
  static std::vector<QIcon> CheckStateImages(const QWidget& widget, int size = 13);

  int GetItemState(const QTreeWidgetItem* item) const;
  // Sets the state of one item alone.
  void SetItemState(QTreeWidgetItem* item, int state);
  // Sets state (unchecked or checked) and carries it down and up as a toggle does.
  void SetCheck(QTreeWidgetItem* item, int state);
  // What a click on the state image does; nothing for an item without a check box.
  void ToggleItem(QTreeWidgetItem* item);

  // Whether the last left click hit an item's state image.
  bool lastClickOnStateImage() const { return lastClickOnStateImage_; }
  // The item whose state image is at a point of the viewport, else null.
  QTreeWidgetItem* StateImageAt(const QPoint& point) const;

 signals:
  void itemStateChanged(QTreeWidgetItem* item);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Propagate(QTreeWidgetItem* item, int state);
  void SetDown(QTreeWidgetItem* item, int state);

  std::vector<QIcon> images_;
  bool lastClickOnStateImage_ = false;
};

}  // namespace mendora
