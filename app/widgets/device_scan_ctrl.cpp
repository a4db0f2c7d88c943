#include "app/widgets/device_scan_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace mendora::widgets {

CDeviceScanCtrl::CDeviceScanCtrl(QWidget* parent) : QWidget(parent) {
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setSingleStep(1);
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { update(); });
  setAttribute(Qt::WA_OpaquePaintEvent);
  UpdateScrollRange();
}

void CDeviceScanCtrl::SetImageList(std::vector<QPixmap> images) {
  images_ = std::move(images);
  update();
}

void CDeviceScanCtrl::Reset(std::uint32_t cellCount) {
  cellCount_ = cellCount;
  states_.clear();
  current_ = -1;
  UpdateScrollRange();
  scrollBar_->setValue(0);
  update();
}

void CDeviceScanCtrl::SetCellState(std::uint32_t cell, std::uint8_t state) {
  if (cell >= cellCount_) return;
  states_[cell] = state;
  update();
}

void CDeviceScanCtrl::SetCurrentCell(std::int64_t cell) {
  current_ = cell >= 0 && cell < static_cast<std::int64_t>(cellCount_) ? cell : -1;
  update();
}

int CDeviceScanCtrl::StateOf(std::uint32_t cell) const {
  const auto found = states_.find(cell);
  return found == states_.end() ? -1 : found->second;
}

int CDeviceScanCtrl::barWidth() const {
  return std::min(width(), style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

int CDeviceScanCtrl::gridWidth() const { return std::max(0, width() - barWidth()); }

int CDeviceScanCtrl::cellsPerRow() const { return std::max(1, gridWidth() / kCellSize); }

std::uint32_t CDeviceScanCtrl::firstVisibleCell() const {
  const std::uint64_t first =
      static_cast<std::uint64_t>(scrollBar_->value()) * static_cast<std::uint64_t>(cellsPerRow());
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(first, cellCount_));
}

std::int64_t CDeviceScanCtrl::CellAt(const QPoint& point) const {
  if (point.x() < 0 || point.y() < 0 || point.x() >= gridWidth()) return -1;
  const int column = point.x() / kCellSize;
  if (column >= cellsPerRow()) return -1;
  const std::int64_t cell = std::int64_t{cellsPerRow()} * (point.y() / kCellSize) +
                            firstVisibleCell() + column;
  return cell < static_cast<std::int64_t>(cellCount_) ? cell : -1;
}

void CDeviceScanCtrl::UpdateScrollRange() {
  // Down to the row of the last cell.
  perRow_ = cellsPerRow();
  const std::uint64_t lastRow = cellCount_ > 0 ? (cellCount_ - 1) / perRow_ : 0;
  scrollBar_->setRange(0, static_cast<int>(std::min<std::uint64_t>(lastRow, INT32_MAX)));
  scrollBar_->setPageStep(std::max(1, height() / kCellSize));
}

void CDeviceScanCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The first visible cell stays in the first row when the row length changes.
  const std::uint64_t first = static_cast<std::uint64_t>(scrollBar_->value()) * perRow_;
  scrollBar_->setGeometry(width() - barWidth(), 0, barWidth(), height());
  UpdateScrollRange();
  scrollBar_->setValue(static_cast<int>(std::min<std::uint64_t>(first / perRow_, INT32_MAX)));
}

void CDeviceScanCtrl::paintEvent(QPaintEvent* event) {
  // The widget's backing store is the off-screen bitmap: the cells reach the screen at once.
  QPainter painter(this);
  const QRect area = event->rect().intersected(QRect(0, 0, gridWidth(), height()));
  painter.fillRect(area, palette().window());
  const int perRow = cellsPerRow();
  const int columns = std::min(perRow, (area.right() / kCellSize) + 1);
  const int firstColumn = area.left() / kCellSize;
  const int firstRow = area.top() / kCellSize;
  const int lastRow = area.bottom() / kCellSize;
  const std::uint64_t base = firstVisibleCell();
  const auto image = [this](int index) -> const QPixmap* {
    return index >= 0 && static_cast<std::size_t>(index) < images_.size() && !images_[index].isNull()
               ? &images_[index]
               : nullptr;
  };
  for (int row = firstRow; row <= lastRow; ++row) {
    const std::uint64_t rowStart = base + static_cast<std::uint64_t>(row) * perRow;
    if (rowStart >= cellCount_) break;
    // The states of this row's cells, by one search for the row.
    auto state = states_.lower_bound(static_cast<std::uint32_t>(rowStart + firstColumn));
    for (int column = firstColumn; column < columns; ++column) {
      const std::uint64_t cell = rowStart + column;
      if (cell >= cellCount_) break;
      int index = 0;
      while (state != states_.end() && state->first < cell) ++state;
      if (static_cast<std::int64_t>(cell) == current_)
        index = kCurrentImage;
      else if (state != states_.end() && state->first == cell)
        index = state->second;
      if (const QPixmap* pixmap = image(index))
        painter.drawPixmap(column * kCellSize, row * kCellSize, *pixmap);
    }
  }
}

void CDeviceScanCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  const std::int64_t cell = CellAt(event->position().toPoint());
  if (cell >= 0) emit cellDoubleClicked(static_cast<quint32>(cell));
  event->accept();
}

void CDeviceScanCtrl::wheelEvent(QWheelEvent* event) {
  // One row per wheel notch, as a line of the scroll bar.
  const int notches = event->angleDelta().y() / 120;
  if (notches != 0) scrollBar_->setValue(scrollBar_->value() - notches);
  event->accept();
}

}  // namespace mendora::widgets
