// The scan map: a grid of 16 x 16 cells, one per stretch of a medium, filled row by row from
// the first visible cell, with a vertical scroll bar at the right. Each cell is drawn with
// the image of its state, the current cell with the current image, a cell without a state
// with image 0. Painting costs by the cells on screen, not by the number of cells.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QScrollBar;

namespace mendora::widgets {

class CDeviceScanCtrl : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCellSize = 16;
  static constexpr int kCurrentImage = 4;
  static constexpr std::uint32_t kDefaultCellCount = 1000;

  explicit CDeviceScanCtrl(QWidget* parent = nullptr);

  // Image i draws state i (kCurrentImage the current cell); a missing image draws nothing.
  void SetImageList(std::vector<QPixmap> images);

  // Empties the map: no states, no current cell, scrolled to the top; count cells from now on.
  void Reset(std::uint32_t cellCount);
  // A cell outside the map is ignored.
  void SetCellState(std::uint32_t cell, std::uint8_t state);
  // -1 (or any cell outside the map): none.
  void SetCurrentCell(std::int64_t cell);

  std::uint32_t cellCount() const { return cellCount_; }
  // The state of a cell, -1 when it has none.
  int StateOf(std::uint32_t cell) const;
  std::size_t stateCount() const { return states_.size(); }
  std::int64_t currentCell() const { return current_; }
  std::uint32_t firstVisibleCell() const;
  int cellsPerRow() const;
  // The cell under a point of the widget, -1 where there is none (right of the last column,
  // past the last cell, over the scroll bar).
  std::int64_t CellAt(const QPoint& point) const;
  QScrollBar* scrollBar() const { return scrollBar_; }

 signals:
  void cellDoubleClicked(quint32 cell);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // The system's scroll bar width (at most the widget's), and the width left of it.
  int barWidth() const;
  int gridWidth() const;
  void UpdateScrollRange();

  std::uint32_t cellCount_ = kDefaultCellCount;
  std::map<std::uint32_t, std::uint8_t> states_;
  std::int64_t current_ = -1;
  int perRow_ = 1;  // cells per row when the scroll range was last set
  std::vector<QPixmap> images_;
  QScrollBar* scrollBar_ = nullptr;
};

}  // namespace mendora::widgets
