// A report list whose cells each may have their own text and background colour: a table view
// over a flat model of rows, for lists of many thousands of rows (the output pane's log).
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QTableView>
#include <memory>
#include <vector>

namespace mendora::widgets {

class ColorListModel;

class TFColorListCtrl : public QTableView {
  Q_OBJECT
 public:
  explicit TFColorListCtrl(QWidget* parent = nullptr);
  ~TFColorListCtrl() override;

  int InsertColumn(const QString& title, int width);
  void SetColumnWidth(int column, int width);
  int GetColumnCount() const;

  // A new row at index (clamped to 0..count) with the text of column 0 and no colours of its
  // own; returns its index.
  int InsertItem(int index, const QString& text);
  int GetItemCount() const;
  void SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  // Ignored when the row is not in the list or the column is not below the column count.
  void SetItemTextColor(int row, int column, const QColor& color);
  void SetItemBkColor(int row, int column, const QColor& color);
  // A cell's own colour; invalid where none was set (the list's text colour and base).
  QColor GetItemTextColor(int row, int column) const;
  QColor GetItemBkColor(int row, int column) const;
  void DeleteAllItems();
  // Scrolls until the row is fully visible.
  void EnsureVisible(int row);
  // The selected rows, in list order.
  std::vector<int> GetSelectedRows() const;

 private:
  std::unique_ptr<ColorListModel> model_;
};

}  // namespace mendora::widgets
