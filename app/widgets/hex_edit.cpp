#include "app/widgets/hex_edit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

namespace mendora::widgets {

namespace {

const QColor kOffsetColor(139, 132, 232);
const QColor kSelectedHexBackground(188, 184, 232);
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kFontPixels = 15;

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

std::size_t MemoryHexSource::Read(std::int64_t offset, std::span<std::uint8_t> out) {
  if (data_ == nullptr || offset < 0 || offset >= length_) return 0;
  const std::size_t count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), length_ - offset));
  std::memcpy(out.data(), data_ + offset, count);
  return count;
}

bool CHexEdit::IsFixedPitch(const QFont& font) {
  // The font database's pitch flag is wrong for some monospace fonts: the advances tell.
  const QFontMetrics metrics(font);
  const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
  if (zero <= 0) return false;
  for (const char c : {'i', 'W', 'm', '.', ' ', 'F', '~', '|'})
    if (metrics.horizontalAdvance(QLatin1Char(c)) != zero) return false;
  return true;
}

QFont CHexEdit::DumpFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(kFontPixels);
  if (IsFixedPitch(font)) return font;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fallback.setPixelSize(kFontPixels);
  return fallback;
}

CHexEdit::CHexEdit(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(DumpFont());
  const QFontMetrics metrics(font());
  charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
  lineHeight_ = std::max(1, metrics.height());
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CHexEdit::OnScrollAction);
  const int flash = QApplication::cursorFlashTime();
  if (flash > 0) blink_.setInterval(flash / 2);
  connect(&blink_, &QTimer::timeout, this, [this] {
    blinkOn_ = !blinkOn_;
    viewport()->update(caretRect());
  });
}

void CHexEdit::Load(HexDataSource* source, int bytesPerRow) {
  source_ = source;
  length_ = source != nullptr ? std::max<std::int64_t>(source->Size(), 0) : 0;
  current_ = 0;
  caretPos_ = QPoint(0, 0);
  caretWide_ = true;
  mode_ = kOffsetColumn;
  top_ = 0;
  bytesPerRow_ = std::max(1, bytesPerRow);
  metricsDirty_ = true;
  if (length_ == 0) verticalScrollBar()->setRange(0, 0);
}

void CHexEdit::SetSelection(std::int64_t start, std::int64_t end) {
  selStart_ = start;
  selEnd_ = end;
  viewport()->update();
}

QRect CHexEdit::caretRect() const {
  return QRect(caretPos_, QSize(caretWide_ ? kOffsetDigits * charWidth_ : charWidth_, lineHeight_));
}

// ---- layout ----

void CHexEdit::ComputeMetrics() {
  const QFontMetrics metrics(font());
  charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
  lineHeight_ = std::max(1, metrics.height());
  offsetX_ = 0;
  hexX_ = kOffsetColumns * charWidth_;
  charX_ = hexX_ + bytesPerRow_ * 3 * charWidth_;
  linesPerPage_ = viewport()->height() / lineHeight_;
  if (length_ < static_cast<std::int64_t>(bytesPerRow_) * linesPerPage_) {
    linesPerPage_ = static_cast<int>((length_ + bytesPerRow_ / 2) / bytesPerRow_);
    if (length_ % bytesPerRow_ != 0) ++linesPerPage_;
  }
  metricsDirty_ = false;
  UpdateScrollBar();
}

void CHexEdit::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const std::int64_t rangeMax = length_ / bytesPerRow_ + 1;
  const int page = std::max(linesPerPage_, 1);
  // The bar's last position shows the last page whole.
  const std::int64_t last = std::max<std::int64_t>(0, rangeMax - page + 1);
  bar->setPageStep(page);
  bar->setSingleStep(1);
  bar->setRange(0, static_cast<int>(std::min<std::int64_t>(last, INT32_MAX)));
  bar->setValue(static_cast<int>(std::min<std::int64_t>(top_ / bytesPerRow_, INT32_MAX)));
  bar->setEnabled(linesPerPage_ < rangeMax);
}

int CHexEdit::BottomLimit() const { return viewport()->height() / lineHeight_ * lineHeight_; }

std::vector<CHexEdit::ScreenLine> CHexEdit::ScreenLines() const {
  std::vector<ScreenLine> lines;
  const int bottom = BottomLimit();
  std::int64_t offset = top_;
  for (int y = 0; y < bottom && offset < length_; y += lineHeight_) {
    const int count = static_cast<int>(std::min<std::int64_t>(bytesPerRow_, length_ - offset));
    lines.push_back({false, offset, count});
    offset += count;
    if (offset % kBlockBytes == 0) {
      y += lineHeight_;
      if (y < bottom) lines.push_back({true, offset, 0});
    }
  }
  return lines;
}

QString CHexEdit::RowText(std::int64_t offset, int count) const {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(count, 0)));
  if (source_ != nullptr && count > 0) {
    const std::size_t got = source_->Read(offset, bytes);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0);
  }
  QString text = QStringLiteral("%1").arg(static_cast<qulonglong>(offset), kOffsetDigits, 16, QLatin1Char('0')).toUpper();
  text += QLatin1Char(' ');
  for (int i = 0; i < bytesPerRow_; ++i) {
    if (i < count) {
      text += QLatin1Char(kHexDigits[bytes[i] >> 4]);
      text += QLatin1Char(kHexDigits[bytes[i] & 0xF]);
      text += QLatin1Char(' ');
    } else {
      text += QStringLiteral("   ");
    }
  }
  for (int i = 0; i < count; ++i) text += Printable(bytes[i]) ? QLatin1Char(bytes[i]) : QLatin1Char('.');
  return text;
}

std::optional<CHexEdit::Hit> CHexEdit::HitAt(int line, int x) const {
  if (line < 0 || x < 0) return std::nullopt;
  const std::vector<ScreenLine> lines = ScreenLines();
  if (line >= static_cast<int>(lines.size()) || lines[line].separator) return std::nullopt;
  const ScreenLine& row = lines[line];
  const int c = x / charWidth_;
  if (c < kOffsetDigits) return Hit{row.offset, kOffsetColumn};
  const int hexColumn = hexX_ / charWidth_;
  const int charColumn = charX_ / charWidth_;
  if (c >= hexColumn && c < hexColumn + 3 * row.count) {
    const int index = (c - hexColumn) / 3;
    switch ((c - hexColumn) % 3) {
      case 0: return Hit{row.offset + index, kHighDigit};
      case 1: return Hit{row.offset + index, kLowDigit};
      default:
        // The space after a byte stands for the byte that follows; after the last byte of
        // the data there is none.
        if (row.offset + index + 1 >= length_) return std::nullopt;
        return Hit{row.offset + index + 1, kHighDigit};
    }
  }
  if (c >= charColumn && c < charColumn + row.count) return Hit{row.offset + (c - charColumn), kCharColumn};
  return std::nullopt;
}

std::optional<CHexEdit::Hit> CHexEdit::HitTest(const QPoint& point) const {
  if (point.y() < 0) return std::nullopt;
  return HitAt(point.y() / lineHeight_, point.x());
}

std::optional<QRect> CHexEdit::CaretFor(std::int64_t address, Mode mode) const {
  const std::vector<ScreenLine> lines = ScreenLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ScreenLine& row = lines[i];
    if (row.separator || address < row.offset || address >= row.offset + row.count) continue;
    const int column = static_cast<int>(address - row.offset);
    int x = 0;
    switch (mode) {
      case kOffsetColumn: x = 0; break;
      case kCharColumn: x = charX_ + column * charWidth_; break;
      case kHighDigit: x = hexX_ + column * 3 * charWidth_; break;
      case kLowDigit: x = hexX_ + (column * 3 + 1) * charWidth_; break;
    }
    const int width = mode == kOffsetColumn ? kOffsetDigits * charWidth_ : charWidth_;
    return QRect(x, static_cast<int>(i) * lineHeight_, width, lineHeight_);
  }
  return std::nullopt;
}

// ---- painting ----

void CHexEdit::paintEvent(QPaintEvent*) {
  QWidget* area = viewport();
  const qreal ratio = area->devicePixelRatioF();
  QPixmap buffer(area->size() * ratio);
  buffer.setDevicePixelRatio(ratio);
  buffer.fill(Qt::white);
  if (source_ != nullptr && length_ > 0) {
    if (metricsDirty_) ComputeMetrics();
    QPainter painter(&buffer);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int W = charWidth_;
    const int H = lineHeight_;
    const int ascent = metrics.ascent();
    const std::vector<ScreenLine> lines = ScreenLines();
    // Only the rows on show are asked for, in one read.
    std::int64_t end = top_;
    for (const ScreenLine& line : lines)
      if (!line.separator) end = line.offset + line.count;
    rowBytes_.resize(static_cast<std::size_t>(end - top_));
    if (!rowBytes_.empty()) {
      const std::size_t got = source_->Read(top_, rowBytes_);
      std::fill(rowBytes_.begin() + static_cast<std::ptrdiff_t>(std::min(got, rowBytes_.size())),
                rowBytes_.end(), 0);
    }
    const bool selection = selStart_ >= 0 && selEnd_ >= 0;
    const std::int64_t low = std::min(selStart_, selEnd_);
    const std::int64_t high = std::max(selStart_, selEnd_);
    const QPalette& colors = palette();
    const QColor text = colors.color(QPalette::WindowText);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const ScreenLine& line = lines[i];
      const int y = static_cast<int>(i) * H;
      if (line.separator) {
        painter.setPen(text);
        painter.drawLine(0, y + H / 2, bytesPerRow_ * W + charX_, y + H / 2);
        continue;
      }
      painter.setPen(kOffsetColor);
      painter.drawText(offsetX_, y + ascent,
                       QStringLiteral("%1").arg(static_cast<qulonglong>(line.offset), kOffsetDigits, 16,
                                                QLatin1Char('0')).toUpper());
      for (int column = 0; column < line.count; ++column) {
        const std::int64_t address = line.offset + column;
        const std::uint8_t byte = rowBytes_[static_cast<std::size_t>(address - top_)];
        const bool selected = selection && address >= low && address <= high;
        const int hx = hexX_ + column * 3 * W;
        if (selected) {
          const bool space = address != high && column != line.count - 1 && address != length_ - 1;
          painter.fillRect(QRect(hx, y, (space ? 3 : 2) * W, H), kSelectedHexBackground);
        }
        painter.setPen(text);
        const QChar digits[2] = {QLatin1Char(kHexDigits[byte >> 4]), QLatin1Char(kHexDigits[byte & 0xF])};
        painter.drawText(hx, y + ascent, QString(digits, 2));
        const int cx = charX_ + column * W;
        if (selected) {
          painter.fillRect(QRect(cx, y, W, H), colors.color(QPalette::Highlight));
          painter.setPen(colors.color(QPalette::HighlightedText));
        }
        painter.drawText(cx, y + ascent, QString(Printable(byte) ? QLatin1Char(byte) : QLatin1Char('.')));
      }
    }
    if (caretShown() && hasFocus() && blinkOn_) {
      painter.setCompositionMode(QPainter::CompositionMode_Difference);
      painter.fillRect(caretRect(), Qt::white);
    }
  }
  QPainter screen(area);
  screen.drawPixmap(0, 0, buffer);
}

// ---- scrolling ----

std::int64_t CHexEdit::LastTop() const {
  return length_ - static_cast<std::int64_t>(linesPerPage_) * bytesPerRow_;
}

bool CHexEdit::ScrollRowDown() {
  if (top_ >= LastTop()) return false;
  top_ += bytesPerRow_;
  return true;
}

bool CHexEdit::ScrollRowUp() {
  if (top_ <= 0) return false;
  top_ = std::max<std::int64_t>(0, top_ - bytesPerRow_);
  return true;
}

void CHexEdit::OnScrollAction(int action) {
  if (source_ == nullptr || length_ == 0) return;
  const std::int64_t page = static_cast<std::int64_t>(linesPerPage_) * bytesPerRow_;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: ScrollRowUp(); break;
    case QAbstractSlider::SliderSingleStepAdd: ScrollRowDown(); break;
    case QAbstractSlider::SliderPageStepSub: top_ = std::max<std::int64_t>(0, top_ - page); break;
    case QAbstractSlider::SliderPageStepAdd: {
      // The limit is taken up to a whole row, so that the top stays at a row's start.
      std::int64_t limit = std::max<std::int64_t>(0, LastTop());
      limit = (limit + bytesPerRow_ - 1) / bytesPerRow_ * bytesPerRow_;
      if (top_ < limit) top_ = std::min(top_ + page, limit);
      break;
    }
    case QAbstractSlider::SliderToMinimum: top_ = 0; break;
    case QAbstractSlider::SliderToMaximum:
      top_ = static_cast<std::int64_t>(verticalScrollBar()->maximum()) * bytesPerRow_;
      break;
    case QAbstractSlider::SliderMove:
      top_ = static_cast<std::int64_t>(bytesPerRow_) * verticalScrollBar()->sliderPosition();
      break;
    default: return;
  }
  AfterScroll();
}

void CHexEdit::AfterScroll() {
  {
    const QSignalBlocker quiet(verticalScrollBar());
    verticalScrollBar()->setSliderPosition(
        static_cast<int>(std::min<std::int64_t>(top_ / bytesPerRow_, INT32_MAX)));
  }
  viewport()->update();
  const std::optional<QRect> place = CaretFor(current_, mode_);
  if (place && place->top() >= lineHeight_ && place->bottom() < viewport()->height() - lineHeight_) {
    caretPos_ = place->topLeft();
    caretWide_ = mode_ == kOffsetColumn;
  }
}

void CHexEdit::scrollContentsBy(int, int) {
  // The top index is this control's own; the bar only follows it.
  viewport()->update();
}

void CHexEdit::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (source_ == nullptr || length_ == 0) return;
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  const bool moved = delta < 0 ? ScrollRowDown() : ScrollRowUp();
  if (moved) AfterScroll();
}

// ---- mouse, keys, focus ----

void CHexEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  if (source_ == nullptr || length_ == 0) return;
  const std::optional<Hit> hit = HitTest(event->position().toPoint());
  if (!hit) return;
  current_ = hit->address;
  mode_ = hit->mode;
  caretExists_ = true;
  caretShown_ = true;
  blinkOn_ = true;
  caretWide_ = mode_ == kOffsetColumn;
  if (const std::optional<QRect> place = CaretFor(current_, mode_)) caretPos_ = place->topLeft();
  if (blink_.interval() > 0) blink_.start();
  if (event->modifiers() & Qt::ShiftModifier) {
    selEnd_ = current_;
  } else {
    // Qt keeps the pointer's events with this control until the button is released.
    selStart_ = selEnd_ = current_;
  }
  viewport()->update();
}

void CHexEdit::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || source_ == nullptr || length_ == 0) return;
  if (selStart_ < 0 || selEnd_ < 0) return;
  QPoint point = event->position().toPoint();
  if (point.y() < 0) {
    if (ScrollRowUp()) AfterScroll();
    point.setY(0);
  } else if (point.y() >= viewport()->height()) {
    if (ScrollRowDown()) AfterScroll();
    point.setY(std::max(0, BottomLimit() - lineHeight_));
  }
  caretShown_ = false;
  const std::optional<Hit> hit = HitTest(point);
  if (hit && hit->address != selEnd_) {
    selEnd_ = hit->address;
    viewport()->update();
  } else {
    viewport()->update(caretRect());
  }
}

void CHexEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The implicit grab of the pointer ends with the button.
  event->accept();
}

void CHexEdit::keyPressEvent(QKeyEvent* event) { event->accept(); }

void CHexEdit::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

void CHexEdit::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

bool CHexEdit::event(QEvent* event) {
  // Every key is this control's while it has the focus: Tab, Enter and Escape and the
  // shortcuts of the dialog included.
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  return QAbstractScrollArea::event(event);
}

void CHexEdit::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (source_ != nullptr && length_ > 0 && (selStart_ < 0 || selEnd_ < 0)) {
    caretExists_ = true;
    caretShown_ = true;
    caretWide_ = caretPos_.x() == 0;
  }
  blinkOn_ = true;
  if (caretShown() && blink_.interval() > 0) blink_.start();
  viewport()->update();
}

void CHexEdit::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  caretExists_ = false;
  blink_.stop();
  viewport()->update();
}

}  // namespace mendora::widgets
