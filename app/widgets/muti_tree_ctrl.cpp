#include "app/widgets/muti_tree_ctrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>

namespace mendora {

namespace {

constexpr int kStateRole = Qt::UserRole + 0x5354;

}  // namespace

CMutiTreeCtrl::CMutiTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setIconSize(QSize(13, 13));
}

void CMutiTreeCtrl::SetStateImages(std::vector<QIcon> images) {
  images_ = std::move(images);
  for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) SetItemState(*it, GetItemState(*it));
}

std::vector<QIcon> CMutiTreeCtrl::CheckStateImages(const QWidget& widget, int size) {
  std::vector<QIcon> images(4);
  const QStyle::StateFlag looks[] = {QStyle::State_Off, QStyle::State_NoChange, QStyle::State_On};
  for (int state = kUnchecked; state <= kChecked; ++state) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    option.initFrom(&widget);
    option.rect = QRect(0, 0, size, size);
    option.state = QStyle::State_Enabled | looks[state - kUnchecked];
    widget.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &widget);
    painter.end();
    images[static_cast<std::size_t>(state)] = QIcon(pixmap);
  }
  return images;
}

int CMutiTreeCtrl::GetItemState(const QTreeWidgetItem* item) const {
  return item == nullptr ? kNoCheckBox : item->data(0, kStateRole).toInt();
}

void CMutiTreeCtrl::SetItemState(QTreeWidgetItem* item, int state) {
  if (item == nullptr) return;
  if (state < kNoCheckBox || state > kChecked) state = kNoCheckBox;
  item->setData(0, kStateRole, state);
  const auto index = static_cast<std::size_t>(state);
  item->setIcon(0, state != kNoCheckBox && index < images_.size() ? images_[index] : QIcon());
  emit itemStateChanged(item);
}

void CMutiTreeCtrl::SetCheck(QTreeWidgetItem* item, int state) {
  if (item == nullptr || (state != kUnchecked && state != kChecked)) return;
  SetItemState(item, state);
  Propagate(item, state);
}

void CMutiTreeCtrl::ToggleItem(QTreeWidgetItem* item) {
  const int state = GetItemState(item);
  if (state == kNoCheckBox) return;
  SetCheck(item, state == kChecked ? kUnchecked : kChecked);
}

void CMutiTreeCtrl::SetDown(QTreeWidgetItem* item, int state) {
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* child = item->child(i);
    if (GetItemState(child) != kNoCheckBox) SetItemState(child, state);
    SetDown(child, state);
  }
}

void CMutiTreeCtrl::Propagate(QTreeWidgetItem* item, int state) {
  SetDown(item, state);
  // Up while every sibling with a check box shares the state; at the first that does not,
  // every ancestor with a check box is partly checked.
  for (QTreeWidgetItem* parent = item->parent(); parent != nullptr;
       item = parent, parent = parent->parent()) {
    bool same = true;
    for (int i = 0; i < parent->childCount() && same; ++i) {
      const int sibling = GetItemState(parent->child(i));
      same = sibling == kNoCheckBox || sibling == state;
    }
    if (!same) {
      for (QTreeWidgetItem* up = parent; up != nullptr; up = up->parent())
        if (GetItemState(up) != kNoCheckBox) SetItemState(up, kPartlyChecked);
      return;
    }
    if (GetItemState(parent) != kNoCheckBox) SetItemState(parent, state);
  }
}

QTreeWidgetItem* CMutiTreeCtrl::StateImageAt(const QPoint& point) const {
  QTreeWidgetItem* item = itemAt(point);
  if (item == nullptr || GetItemState(item) == kNoCheckBox) return nullptr;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualItemRect(item);
  option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
  option.icon = item->icon(0);
  option.text = item->text(0);
  option.decorationSize = iconSize();
  const QRect image = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
  return image.contains(point) ? item : nullptr;
}

void CMutiTreeCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    QTreeWidgetItem* item = StateImageAt(event->position().toPoint());
    lastClickOnStateImage_ = item != nullptr;
    if (item != nullptr) ToggleItem(item);
  }
  QTreeWidget::mousePressEvent(event);
}

void CMutiTreeCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && GetItemState(currentItem()) != kNoCheckBox) {
    ToggleItem(currentItem());
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

}  // namespace mendora
