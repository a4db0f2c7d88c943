#include "app/widgets/color_list_ctrl.h"

#include <QBrush>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

namespace mendora::widgets {

// The rows of the list. A row's colour arrays grow to the column being set; the entries grown
// on the way stay invalid, so the cells in between keep the list's own colours.
class ColorListModel : public QAbstractTableModel {
 public:
  struct Row {
    std::vector<QString> texts;
    std::vector<QColor> text;
    std::vector<QColor> background;
  };

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
      case Qt::DisplayRole:
        return column < row.texts.size() ? row.texts[column] : QString();
      case Qt::ForegroundRole:
        if (column < row.text.size() && row.text[column].isValid()) return QBrush(row.text[column]);
        return {};
      case Qt::BackgroundRole:
        if (column < row.background.size() && row.background[column].isValid()) {
          return QBrush(row.background[column]);
        }
        return {};
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        static_cast<std::size_t>(section) >= titles_.size()) {
      return {};
    }
    return titles_[static_cast<std::size_t>(section)];
  }

  int InsertColumn(const QString& title) {
    const int column = static_cast<int>(titles_.size());
    beginInsertColumns({}, column, column);
    titles_.push_back(title);
    endInsertColumns();
    return column;
  }

  int InsertRow(int index, const QString& text) {
    index = std::clamp(index, 0, static_cast<int>(rows_.size()));
    beginInsertRows({}, index, index);
    Row row;
    row.texts.push_back(text);
    rows_.insert(rows_.begin() + index, std::move(row));
    endInsertRows();
    return index;
  }

  bool Has(int row, int column) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column >= 0 &&
           static_cast<std::size_t>(column) < titles_.size();
  }

  Row& At(int row) { return rows_[static_cast<std::size_t>(row)]; }
  const Row& At(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  void CellChanged(int row, int column, int role) {
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {role});
  }

  void Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
  }

 private:
  std::vector<QString> titles_;
  std::vector<Row> rows_;
};

namespace {

void SetGrown(std::vector<QColor>& colours, int column, const QColor& color) {
  const auto at = static_cast<std::size_t>(column);
  if (colours.size() <= at) colours.resize(at + 1);
  colours[at] = color;
}

QColor Entry(const std::vector<QColor>& colours, int column) {
  const auto at = static_cast<std::size_t>(column);
  return at < colours.size() ? colours[at] : QColor();
}

}  // namespace

TFColorListCtrl::TFColorListCtrl(QWidget* parent)
    : QTableView(parent), model_(std::make_unique<ColorListModel>()) {
  setModel(model_.get());
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(true);
  setWordWrap(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  // One fixed height for every row: the list neither measures rows nor lays them out one by one.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
}

TFColorListCtrl::~TFColorListCtrl() { setModel(nullptr); }

int TFColorListCtrl::InsertColumn(const QString& title, int width) {
  const int column = model_->InsertColumn(title);
  SetColumnWidth(column, width);
  return column;
}

void TFColorListCtrl::SetColumnWidth(int column, int width) {
  setColumnWidth(column, std::max(width, 0));
}

int TFColorListCtrl::GetColumnCount() const { return model_->columnCount(); }

int TFColorListCtrl::InsertItem(int index, const QString& text) {
  return model_->InsertRow(index, text);
}

int TFColorListCtrl::GetItemCount() const { return model_->rowCount(); }

void TFColorListCtrl::SetItemText(int row, int column, const QString& text) {
  if (!model_->Has(row, column)) return;
  auto& texts = model_->At(row).texts;
  const auto at = static_cast<std::size_t>(column);
  if (texts.size() <= at) texts.resize(at + 1);
  texts[at] = text;
  model_->CellChanged(row, column, Qt::DisplayRole);
}

QString TFColorListCtrl::GetItemText(int row, int column) const {
  if (!model_->Has(row, column)) return {};
  const auto& texts = model_->At(row).texts;
  const auto at = static_cast<std::size_t>(column);
  return at < texts.size() ? texts[at] : QString();
}

void TFColorListCtrl::SetItemTextColor(int row, int column, const QColor& color) {
  if (!model_->Has(row, column)) return;
  SetGrown(model_->At(row).text, column, color);
  model_->CellChanged(row, column, Qt::ForegroundRole);
}

void TFColorListCtrl::SetItemBkColor(int row, int column, const QColor& color) {
  if (!model_->Has(row, column)) return;
  SetGrown(model_->At(row).background, column, color);
  model_->CellChanged(row, column, Qt::BackgroundRole);
}

QColor TFColorListCtrl::GetItemTextColor(int row, int column) const {
  return model_->Has(row, column) ? Entry(model_->At(row).text, column) : QColor();
}

QColor TFColorListCtrl::GetItemBkColor(int row, int column) const {
  return model_->Has(row, column) ? Entry(model_->At(row).background, column) : QColor();
}

void TFColorListCtrl::DeleteAllItems() { model_->Clear(); }

void TFColorListCtrl::EnsureVisible(int row) {
  if (row >= 0 && row < model_->rowCount()) {
    // Rows added since the last layout are not yet in the scroll range.
    executeDelayedItemsLayout();
    scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
  }
}

std::vector<int> TFColorListCtrl::GetSelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows(0)) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace mendora::widgets
