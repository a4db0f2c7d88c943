/*
 * Wraps a QTreeView and its own item model behind calls that take item handles instead of model
 * indexes. Texts, images and check marks pass through to the model, while current item, selection
 * and expansion belong to the view. Between BeginFill and EndFill the view is stale, so the
 * methods dealing with that view state read and write a saved FillState and the expanded set
 * instead. The outermost EndFill lets the model report once and then puts the saved state back
 * into the view. Handles kept in those sets must be dropped when their items are deleted, because
 * they are turned into indexes again later.
 */
#include "app/widgets/tree_list_ctrl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <map>

#include "app/widgets/tree_list_model.h"

namespace mendora::widgets {

// What BeginFill saves for the items that outlive the fill, and what the control's own calls
// change of it while the view is not told.
struct CMendoraCtrlCtrl::FillState {
  // Number of BeginFill calls still open; the fill ends when it falls back to 0.
  int depth = 0;
  bool replaced = false;  // every item was deleted during the fill
  // May be null: nothing was current, the selection was cleared during the fill, or the item has
  // been deleted since.
  CMendoraCtrlItem* current = nullptr;
  std::unordered_set<const CMendoraCtrlItem*> selected;
  int horizontal = 0;
  int vertical = 0;
  std::vector<std::pair<int, int>> newColumnWidths;  // columns inserted during the fill
};

CMendoraCtrlCtrl::CMendoraCtrlCtrl(QWidget* parent)
    : QTreeView(parent), model_(std::make_unique<TreeListModel>()) {
  // Lets checkChanged carry the handle where Qt needs the type at run time, such as in a queued
  // connection.
  qRegisterMetaType<mendora::widgets::CMendoraCtrlItem*>();
  // The view does not take ownership; model_ keeps it. This call also creates the selection model
  // the methods below rely on.
  setModel(model_.get());
  // Lets the view compute positions from one row height instead of measuring every row, which
  // matters with thousands of rows.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  // Both user clicks and setExpanded arrive here, so outside a fill expanded_ follows the view
  // without Expand touching it.
  connect(this, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { expanded_.insert(ItemAt(index)); });
  connect(this, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { expanded_.erase(ItemAt(index)); });
  connect(model_.get(), &TreeListModel::checkToggledByUser, this, &CMendoraCtrlCtrl::checkChanged);
}

// Members are destroyed before the QTreeView base, so the view has to let go of the model while it
// still exists.
CMendoraCtrlCtrl::~CMendoraCtrlCtrl() { setModel(nullptr); }

int CMendoraCtrlCtrl::InsertColumn(const QString& title, int width) {
  const int column = model_->InsertColumn(title);
  if (fill_ == nullptr) {
    SetColumnWidth(column, width);
  } else {
    fill_->newColumnWidths.emplace_back(column, width);  // the header learns it at EndFill
  }
  return column;
}

void CMendoraCtrlCtrl::SetColumnWidth(int column, int width) {
  // A negative width hides the column just as 0 does; a later positive width shows it again.
  if (width <= 0) {
    setColumnHidden(column, true);
    return;
  }
  setColumnHidden(column, false);
  setColumnWidth(column, width);
}

int CMendoraCtrlCtrl::GetColumnCount() const { return model_->columnCount(); }

void CMendoraCtrlCtrl::SetCheckBoxes(bool on) { model_->SetCheckBoxes(on); }

bool CMendoraCtrlCtrl::CheckBoxes() const { return model_->CheckBoxes(); }

void CMendoraCtrlCtrl::SetImageList(std::vector<QIcon> images) {
  model_->SetImages(std::move(images));
}

CMendoraCtrlItem* CMendoraCtrlCtrl::InsertItem(const QString& text, CMendoraCtrlItem* parent,
                                               InsertAt at) {
  // A parent handle that the model does not own is refused with null; a null parent is valid and
  // means the top level.
  if (parent != nullptr && !model_->Owns(parent)) return nullptr;
  return model_->Insert(text, parent, at);
}

void CMendoraCtrlCtrl::SetItemText(CMendoraCtrlItem* item, int column, const QString& text) {
  if (item != nullptr) model_->SetText(item, column, text);
}

QString CMendoraCtrlCtrl::GetItemText(const CMendoraCtrlItem* item, int column) const {
  // An item may hold fewer texts than there are columns; a column past its end reads as an empty
  // string.
  if (item == nullptr || column < 0 || static_cast<std::size_t>(column) >= item->texts.size()) {
    return {};
  }
  return item->texts[static_cast<std::size_t>(column)];
}

void CMendoraCtrlCtrl::SetItemImage(CMendoraCtrlItem* item, int image) {
  if (item != nullptr) model_->SetImage(item, image);
}

void CMendoraCtrlCtrl::SetItemIcon(CMendoraCtrlItem* item, const QIcon& icon) {
  if (item != nullptr) model_->SetIcon(item, icon);
}

void CMendoraCtrlCtrl::SetItemTextColor(CMendoraCtrlItem* item, const QColor& color) {
  if (item != nullptr) model_->SetTextColor(item, color);
}

QColor CMendoraCtrlCtrl::GetItemTextColor(const CMendoraCtrlItem* item) const {
  return item == nullptr ? QColor() : item->textColor;
}

void CMendoraCtrlCtrl::SetItemRecord(CMendoraCtrlItem* item, ItemRecord record) {
  // Written straight into the item without telling the model. Only the address is stored, so the
  // record's lifetime stays with the caller.
  if (item != nullptr) item->record = record;
}

ItemRecord CMendoraCtrlCtrl::GetItemRecord(const CMendoraCtrlItem* item) const {
  return item == nullptr ? ItemRecord{} : item->record;
}

void CMendoraCtrlCtrl::SetCheck(CMendoraCtrlItem* item, int state) {
  if (item != nullptr) model_->SetCheck(item, state);
}

int CMendoraCtrlCtrl::GetCheck(const CMendoraCtrlItem* item) const {
  return item == nullptr ? 0 : item->check;
}

void CMendoraCtrlCtrl::SetCheckAndPropagate(CMendoraCtrlItem* item, int state) {
  // State 2 is ignored here: partly checked is a result of children that disagree, not something
  // to hand down to descendants.
  if (item != nullptr && (state == 0 || state == 1)) model_->SetCheckFromUser(item, state);
}

CMendoraCtrlItem* CMendoraCtrlCtrl::GetRootItem() const { return GetChildItem(nullptr); }

CMendoraCtrlItem* CMendoraCtrlCtrl::GetChildItem(const CMendoraCtrlItem* item) const {
  // Null stands for the model's hidden root, whose children are the top-level items.
  const CMendoraCtrlItem* owner = item == nullptr ? model_->root() : item;
  return owner->children.empty() ? nullptr : owner->children.front();
}

CMendoraCtrlItem* CMendoraCtrlCtrl::GetNextSiblingItem(const CMendoraCtrlItem* item) const {
  if (item == nullptr) return nullptr;
  // The row is looked up in the parent's list: for row 2 of 3 siblings next is 3, which is not
  // below the size, so the result is null.
  const auto next = static_cast<std::size_t>(model_->RowOf(item)) + 1;
  const auto& siblings = item->parent->children;
  return next < siblings.size() ? siblings[next] : nullptr;
}

CMendoraCtrlItem* CMendoraCtrlCtrl::GetParentItem(const CMendoraCtrlItem* item) const {
  // The hidden root is never handed out, so a top-level item reports no parent.
  if (item == nullptr || item->parent == model_->root()) return nullptr;
  return item->parent;
}

int CMendoraCtrlCtrl::GetChildCount(const CMendoraCtrlItem* item) const {
  const CMendoraCtrlItem* owner = item == nullptr ? model_->root() : item;
  return static_cast<int>(owner->children.size());
}

bool CMendoraCtrlCtrl::ItemHasChildren(const CMendoraCtrlItem* item) const {
  return item != nullptr && !item->children.empty();
}

CMendoraCtrlItem* CMendoraCtrlCtrl::GetSelectedItem() const {
  if (fill_ != nullptr) return fill_->current;
  return ItemAt(currentIndex());
}

std::vector<CMendoraCtrlItem*> CMendoraCtrlCtrl::GetSelectedItems() const {
  std::unordered_set<const CMendoraCtrlItem*> chosen;
  if (fill_ != nullptr) {
    chosen = fill_->selected;
  } else {
    for (const QModelIndex& index : selectionModel()->selectedRows(0)) chosen.insert(ItemAt(index));
  }
  std::vector<CMendoraCtrlItem*> items;
  // The sibling test below dereferences the first element, so an empty set has to leave here.
  if (chosen.empty()) return items;
  items.reserve(chosen.size());
  // Siblings only (a file list): their rows give the order. Else the display order of a walk.
  const CMendoraCtrlItem* parent = (*chosen.begin())->parent;
  // The set has no order of its own. Selected siblings at rows 7, 2 and 5 come out as 2, 5, 7 by
  // sorting just those three, without walking the whole tree.
  if (std::all_of(chosen.begin(), chosen.end(),
                  [parent](const CMendoraCtrlItem* i) { return i->parent == parent; })) {
    for (const CMendoraCtrlItem* item : chosen)
      items.push_back(const_cast<CMendoraCtrlItem*>(item));
    std::sort(items.begin(), items.end(),
              [this](const CMendoraCtrlItem* a, const CMendoraCtrlItem* b) {
                return model_->RowOf(a) < model_->RowOf(b);
              });
    return items;
  }
  TreeListModel::ForEachBelow(model_->root(), [&](CMendoraCtrlItem* item) {
    if (chosen.count(item) != 0) items.push_back(item);
  });
  return items;
}

void CMendoraCtrlCtrl::SelectItem(CMendoraCtrlItem* item) {
  // During a fill the choice is only recorded, replacing the saved selection; EndFill applies it,
  // without scrolling to the item.
  if (fill_ != nullptr) {
    fill_->current = item;
    fill_->selected.clear();
    if (item != nullptr) fill_->selected.insert(item);
    return;
  }
  if (item == nullptr) {
    // Clearing the selection leaves the current index in place, so that is reset separately;
    // otherwise GetSelectedItem would still return the old item.
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    return;
  }
  const QModelIndex index = IndexOf(item);
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

void CMendoraCtrlCtrl::Expand(CMendoraCtrlItem* item, bool expand) {
  if (item == nullptr) return;
  // The set alone is changed during a fill; RestoreAfterFill expands whatever it holds at the end.
  if (fill_ != nullptr) {
    if (expand) {
      expanded_.insert(item);
    } else {
      expanded_.erase(item);
    }
    return;
  }
  setExpanded(IndexOf(item), expand);
}

bool CMendoraCtrlCtrl::IsExpanded(const CMendoraCtrlItem* item) const {
  if (item == nullptr) return false;
  if (fill_ != nullptr) return expanded_.count(item) != 0;
  return isExpanded(IndexOf(item));
}

// Drops a single item, by address, from everything that outlives the call. A handle left behind
// would be used by RestoreAfterFill after its item is gone.
void CMendoraCtrlCtrl::Forget(const CMendoraCtrlItem* item) {
  if (!expanded_.empty()) expanded_.erase(item);
  if (fill_ == nullptr) return;
  if (fill_->current == item) fill_->current = nullptr;
  if (!fill_->selected.empty()) fill_->selected.erase(item);
}

void CMendoraCtrlCtrl::DeleteItem(CMendoraCtrlItem* item) {
  if (item == nullptr || !model_->Owns(item)) return;
  // Forget is handed to the model as the callback for items being removed, so the kept sets shrink
  // along with the tree.
  model_->Remove(item, [this](const CMendoraCtrlItem* gone) { Forget(gone); });
}

void CMendoraCtrlCtrl::DeleteAllItems() {
  // Outside a fill it opens one of its own, so fill_ is valid below and the view is updated
  // through the same EndFill path. Inside a caller's fill it leaves the closing to the caller.
  const bool ownFill = fill_ == nullptr;
  if (ownFill) BeginFill();
  model_->RemoveAll();
  expanded_.clear();
  fill_->current = nullptr;
  fill_->selected.clear();
  // Makes the restore scroll to the top, since the old position belonged to rows that no longer
  // exist.
  fill_->replaced = true;
  if (ownFill) EndFill();
}

CMendoraCtrlItem* CMendoraCtrlCtrl::HitTest(const QPoint& viewportPoint) const {
  // The view's geometry does not match the model during a fill, so no point can be resolved to an
  // item.
  if (fill_ != nullptr) return nullptr;
  return ItemAt(indexAt(viewportPoint));
}

void CMendoraCtrlCtrl::BeginFill() {
  // Only the outermost call takes the snapshot; a nested one would read a view that is already
  // stale.
  if (fill_ != nullptr) {
    ++fill_->depth;
    return;
  }
  auto state = std::make_unique<FillState>();
  state->depth = 1;
  // Handles are saved rather than indexes, because indexes do not survive the model's reset. All
  // of this is read before the model enters its fill.
  state->current = ItemAt(currentIndex());
  for (const QModelIndex& index : selectionModel()->selectedRows(0)) {
    state->selected.insert(ItemAt(index));
  }
  state->horizontal = horizontalScrollBar()->value();
  state->vertical = verticalScrollBar()->value();
  fill_ = std::move(state);
  // The view's own rows are stale until EndFill: nothing may paint them meanwhile.
  setUpdatesEnabled(false);
  model_->BeginFill();
}

void CMendoraCtrlCtrl::EndFill() {
  // With depth 2 the first call leaves 1 and returns, the second reaches 0 and goes on. A call
  // without a matching BeginFill does nothing.
  if (fill_ == nullptr || --fill_->depth > 0) return;
  // fill_ becomes null before the model reports, so calls made from then on, including those from
  // signal handlers, go to the view again.
  std::unique_ptr<FillState> state = std::move(fill_);
  model_->EndFill();
  RestoreAfterFill(*state);
  // Painting resumes only after the restore, so the collapsed and unselected state in between is
  // not drawn.
  setUpdatesEnabled(true);
}

// Runs after the model's reset, when indexes can be made again. Columns come first, then
// expansion, selection and finally scrolling, which depends on the layout the earlier steps
// produce.
void CMendoraCtrlCtrl::RestoreAfterFill(FillState& state) {
  for (const auto& [column, width] : state.newColumnWidths) SetColumnWidth(column, width);
  // The reset forgot the expansion; setExpanded reports each item back into expanded_.
  const std::vector<const CMendoraCtrlItem*> expanded(expanded_.begin(), expanded_.end());
  // Iterates over a copy, because each setExpanded can call back into the slot that writes to
  // expanded_.
  for (const CMendoraCtrlItem* item : expanded) setExpanded(IndexOf(item), true);

  // The selection as row ranges per parent.
  std::map<const CMendoraCtrlItem*, std::vector<int>> rows;
  for (const CMendoraCtrlItem* item : state.selected)
    rows[item->parent].push_back(model_->RowOf(item));
  QItemSelection selection;
  for (auto& [parent, list] : rows) {
    std::sort(list.begin(), list.end());
    std::size_t first = 0;
    // Runs one step past the end to close the last run. Rows 2, 3, 4, 7 continue at i = 1 and 2;
    // at i = 3 the gap selects 2 to 4 and first becomes 3; at i = 4 the end selects 7 alone.
    // Adjacent rows thus share one range instead of needing one each.
    for (std::size_t i = 1; i <= list.size(); ++i) {
      if (i < list.size() && list[i] == list[i - 1] + 1) continue;
      const CMendoraCtrlItem* top = parent->children[static_cast<std::size_t>(list[first])];
      const CMendoraCtrlItem* bottom = parent->children[static_cast<std::size_t>(list[i - 1])];
      // Spans column 0 to the last column, since selectedRows reports only rows that are selected
      // in full.
      selection.select(IndexOf(top, 0), IndexOf(bottom, model_->columnCount() - 1));
      first = i;
    }
  }
  if (state.current != nullptr) {
    // NoUpdate moves the focus without selecting the item, which may be current but not selected.
    selectionModel()->setCurrentIndex(IndexOf(state.current), QItemSelectionModel::NoUpdate);
  }
  if (!selection.isEmpty()) selectionModel()->select(selection, QItemSelectionModel::Select);

  // Forces the pending layout now. The scroll bars clamp values to their range, and before the
  // layout that range does not yet fit the new rows.
  executeDelayedItemsLayout();
  horizontalScrollBar()->setValue(state.replaced ? 0 : state.horizontal);
  verticalScrollBar()->setValue(state.replaced ? 0 : state.vertical);
}

QModelIndex CMendoraCtrlCtrl::IndexOf(const CMendoraCtrlItem* item, int column) const {
  return model_->IndexOf(item, column);
}

CMendoraCtrlItem* CMendoraCtrlCtrl::ItemAt(const QModelIndex& index) const {
  return model_->ItemOf(index);
}

void CMendoraCtrlCtrl::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first so that slots see the selection and check marks as the click left
  // them.
  QTreeView::mouseReleaseEvent(event);
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    emit leftButtonReleased(point);
  } else if (event->button() == Qt::RightButton) {
    emit rightButtonReleased(point);
  }
}

void CMendoraCtrlCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit leftButtonDoubleClicked(event->position().toPoint());
}

}  // namespace mendora::widgets
