#include "app/widgets/tree_list_model.h"

#include <QBrush>
#include <algorithm>

namespace mendora::widgets {

namespace {

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

int Sign(int v) { return (v > 0) - (v < 0); }

Qt::CheckState ToQt(std::uint8_t state) {
  return state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

}  // namespace

int CompareItemTexts(const QString& a, const QString& b) {
  const QChar* pa = a.constData();
  const QChar* pb = b.constData();
  const QChar* const ea = pa + a.size();
  const QChar* const eb = pb + b.size();
  while (pa < ea && pb < eb) {
    if (IsDigit(*pa) && IsDigit(*pb)) {
      while (pa < ea && *pa == QLatin1Char('0')) ++pa;
      while (pb < eb && *pb == QLatin1Char('0')) ++pb;
      const QChar* da = pa;
      const QChar* db = pb;
      while (da < ea && IsDigit(*da)) ++da;
      while (db < eb && IsDigit(*db)) ++db;
      if (da - pa != db - pb) return da - pa < db - pb ? -1 : 1;
      for (; pa < da; ++pa, ++pb) {
        if (*pa != *pb) return *pa < *pb ? -1 : 1;
      }
      pb = db;
      continue;
    }
    const char16_t fa = QChar::toCaseFolded(pa->unicode());
    const char16_t fb = QChar::toCaseFolded(pb->unicode());
    if (fa != fb) return fa < fb ? -1 : 1;
    ++pa;
    ++pb;
  }
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return Sign(QString::compare(a, b, Qt::CaseSensitive));
}

TreeListModel::TreeListModel(QObject* parent) : QAbstractItemModel(parent) {}

TreeListModel::~TreeListModel() {
  for (CMendoraCtrlItem* child : root_.children) DeleteSubtree(child);
}

void TreeListModel::DeleteSubtree(CMendoraCtrlItem* item) {
  std::vector<CMendoraCtrlItem*> pending{item};
  while (!pending.empty()) {
    CMendoraCtrlItem* next = pending.back();
    pending.pop_back();
    pending.insert(pending.end(), next->children.begin(), next->children.end());
    delete next;
  }
}

bool TreeListModel::Owns(const CMendoraCtrlItem* item) const {
  while (item != nullptr && item != &root_) item = item->parent;
  return item == &root_;
}

int TreeListModel::RowOf(const CMendoraCtrlItem* item) const {
  const auto& siblings = item->parent->children;
  const auto row = static_cast<std::size_t>(item->row);
  if (row < siblings.size() && siblings[row] == item) return item->row;
  for (std::size_t i = 0; i < siblings.size(); ++i) siblings[i]->row = static_cast<int>(i);
  return item->row;
}

QModelIndex TreeListModel::IndexOf(const CMendoraCtrlItem* item, int column) const {
  if (item == nullptr || item == &root_ || column < 0 ||
      column >= static_cast<int>(titles_.size())) {
    return {};
  }
  return createIndex(RowOf(item), column, const_cast<CMendoraCtrlItem*>(item));
}

CMendoraCtrlItem* TreeListModel::ItemOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<CMendoraCtrlItem*>(index.internalPointer());
}

int TreeListModel::InsertColumn(const QString& title) {
  const int column = static_cast<int>(titles_.size());
  if (!Filling()) beginInsertColumns({}, column, column);
  titles_.push_back(title);
  if (!Filling()) endInsertColumns();
  return column;
}

void TreeListModel::SetCheckBoxes(bool on) {
  if (checkBoxes_ == on) return;
  checkBoxes_ = on;
  if (Filling()) return;
  ChildrenChanged(&root_, 0, {Qt::CheckStateRole});
  ForEachBelow(&root_, [this](const CMendoraCtrlItem* item) {
    ChildrenChanged(item, 0, {Qt::CheckStateRole});
  });
}

void TreeListModel::SetImages(std::vector<QIcon> images) {
  images_ = std::move(images);
  if (Filling()) return;
  ChildrenChanged(&root_, 0, {Qt::DecorationRole});
  ForEachBelow(&root_, [this](const CMendoraCtrlItem* item) {
    ChildrenChanged(item, 0, {Qt::DecorationRole});
  });
}

CMendoraCtrlItem* TreeListModel::Insert(const QString& text, CMendoraCtrlItem* parent,
                                        InsertAt at) {
  if (parent == nullptr) parent = &root_;
  auto& siblings = parent->children;
  std::size_t row = siblings.size();
  if (at == InsertAt::Sorted && !siblings.empty() &&
      CompareItemTexts(siblings.back()->texts[0], text) > 0) {
    // Bisection: the new item goes after a sibling that is not greater and before one that is
    // greater, which is its place in the order whenever the siblings are in order.
    row =
        static_cast<std::size_t>(std::upper_bound(siblings.begin(), siblings.end(), text,
                                                  [](const QString& t, const CMendoraCtrlItem* s) {
                                                    return CompareItemTexts(t, s->texts[0]) < 0;
                                                  }) -
                                 siblings.begin());
  }
  auto* item = new CMendoraCtrlItem;
  item->parent = parent;
  item->texts.reserve(std::max<std::size_t>(titles_.size(), 1));
  item->texts.push_back(text);
  item->row = static_cast<int>(row);
  if (!Filling()) beginInsertRows(IndexOf(parent), static_cast<int>(row), static_cast<int>(row));
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(row), item);
  if (!Filling()) endInsertRows();
  return item;
}

void TreeListModel::RemoveAll() {
  if (!Filling()) beginResetModel();
  for (CMendoraCtrlItem* child : root_.children) DeleteSubtree(child);
  root_.children.clear();
  if (!Filling()) endResetModel();
}

void TreeListModel::SetText(CMendoraCtrlItem* item, int column, const QString& text) {
  if (column < 0) return;
  const auto at = static_cast<std::size_t>(column);
  if (item->texts.size() <= at) item->texts.resize(at + 1);
  item->texts[at] = text;
  ItemChanged(item, column, column, {Qt::DisplayRole});
}

void TreeListModel::SetImage(CMendoraCtrlItem* item, int image) {
  item->image = image;
  ItemChanged(item, 0, 0, {Qt::DecorationRole});
}

void TreeListModel::SetIcon(CMendoraCtrlItem* item, const QIcon& icon) {
  item->icon = icon;
  ItemChanged(item, 0, 0, {Qt::DecorationRole});
}

void TreeListModel::SetTextColor(CMendoraCtrlItem* item, const QColor& color) {
  item->textColor = color;
  ItemChanged(item, 0, static_cast<int>(titles_.size()) - 1, {Qt::ForegroundRole});
}

void TreeListModel::SetCheck(CMendoraCtrlItem* item, int state) {
  if (state < 0 || state > 2) return;
  item->check = static_cast<std::uint8_t>(state);
  ItemChanged(item, 0, 0, {Qt::CheckStateRole});
}

void TreeListModel::SetCheckFromUser(CMendoraCtrlItem* item, int state) {
  const auto s = static_cast<std::uint8_t>(state);
  item->check = s;
  ItemChanged(item, 0, 0, {Qt::CheckStateRole});
  ForEachBelow(item, [this, s](CMendoraCtrlItem* below) {
    below->check = s;
    if (!below->children.empty()) ChildrenChanged(below, 0, {Qt::CheckStateRole});
  });
  if (!item->children.empty()) ChildrenChanged(item, 0, {Qt::CheckStateRole});

  for (CMendoraCtrlItem* up = item->parent; up != &root_; up = up->parent) {
    const bool agree = std::all_of(up->children.begin(), up->children.end(),
                                   [s](const CMendoraCtrlItem* c) { return c->check == s; });
    if (!agree) {
      for (; up != &root_; up = up->parent) {
        up->check = 2;
        ItemChanged(up, 0, 0, {Qt::CheckStateRole});
      }
      break;
    }
    up->check = s;
    ItemChanged(up, 0, 0, {Qt::CheckStateRole});
  }
}

void TreeListModel::BeginFill() {
  if (fillDepth_++ == 0) beginResetModel();
}

void TreeListModel::EndFill() {
  if (fillDepth_ == 0) return;
  if (--fillDepth_ == 0) endResetModel();
}

void TreeListModel::ItemChanged(const CMendoraCtrlItem* item, int firstColumn, int lastColumn,
                                const QList<int>& roles) {
  if (Filling() || lastColumn < 0) return;
  const int columns = static_cast<int>(titles_.size());
  if (firstColumn >= columns) return;
  lastColumn = std::min(lastColumn, columns - 1);
  emit dataChanged(IndexOf(item, firstColumn), IndexOf(item, lastColumn), roles);
}

void TreeListModel::ChildrenChanged(const CMendoraCtrlItem* parent, int column,
                                    const QList<int>& roles) {
  if (Filling() || parent->children.empty() || column >= static_cast<int>(titles_.size())) {
    return;
  }
  emit dataChanged(IndexOf(parent->children.front(), column),
                   IndexOf(parent->children.back(), column), roles);
}

QModelIndex TreeListModel::index(int row, int column, const QModelIndex& parent) const {
  const CMendoraCtrlItem* owner = parent.isValid() ? ItemOf(parent) : &root_;
  if (owner == nullptr || row < 0 || column < 0 || column >= static_cast<int>(titles_.size()) ||
      static_cast<std::size_t>(row) >= owner->children.size()) {
    return {};
  }
  CMendoraCtrlItem* item = owner->children[static_cast<std::size_t>(row)];
  item->row = row;
  return createIndex(row, column, item);
}

QModelIndex TreeListModel::parent(const QModelIndex& child) const {
  const CMendoraCtrlItem* item = ItemOf(child);
  if (item == nullptr || item->parent == &root_) return {};
  return IndexOf(item->parent, 0);
}

int TreeListModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const CMendoraCtrlItem* owner = parent.isValid() ? ItemOf(parent) : &root_;
  return owner == nullptr ? 0 : static_cast<int>(owner->children.size());
}

int TreeListModel::columnCount(const QModelIndex& /*parent*/) const {
  return static_cast<int>(titles_.size());
}

QVariant TreeListModel::data(const QModelIndex& index, int role) const {
  const CMendoraCtrlItem* item = ItemOf(index);
  if (item == nullptr) return {};
  const auto column = static_cast<std::size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return column < item->texts.size() ? item->texts[column] : QString();
    case Qt::ForegroundRole:
      if (item->textColor.isValid()) return QBrush(item->textColor);
      return {};
    case Qt::DecorationRole:
      if (column != 0) return {};
      if (!item->icon.isNull()) return item->icon;
      if (item->image >= 0 && static_cast<std::size_t>(item->image) < images_.size()) {
        return images_[static_cast<std::size_t>(item->image)];
      }
      return {};
    case Qt::CheckStateRole:
      if (column != 0 || !checkBoxes_) return {};
      return static_cast<int>(ToQt(item->check));
    default:
      return {};
  }
}

bool TreeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  CMendoraCtrlItem* item = ItemOf(index);
  if (item == nullptr || role != Qt::CheckStateRole || index.column() != 0 || !checkBoxes_) {
    return false;
  }
  // The view asks for Checked or Unchecked only (the items are not user-tristate): a partly
  // checked item becomes checked.
  const int state = value.toInt() == Qt::Checked ? 1 : 0;
  SetCheckFromUser(item, state);
  emit checkToggledByUser(item);
  return true;
}

Qt::ItemFlags TreeListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (checkBoxes_ && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant TreeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      static_cast<std::size_t>(section) >= titles_.size()) {
    return {};
  }
  return titles_[static_cast<std::size_t>(section)];
}

}  // namespace mendora::widgets
