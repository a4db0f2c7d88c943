// The hex control: a self-drawn dump of bytes in three columns (offset, hexadecimal bytes,
// printable characters), every 512-byte block followed by a blank line crossed by a rule. It
// shows and selects; it never changes the bytes. The bytes come from a data source that is
// asked only for the rows on show, so a whole medium can be paged through.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mendora::widgets {

// Bytes at an offset on demand.
class HexDataSource {
 public:
  virtual ~HexDataSource() = default;
  virtual std::int64_t Size() const = 0;
  // Copies the bytes from offset into out; returns how many it copied (fewer at the end).
  virtual std::size_t Read(std::int64_t offset, std::span<std::uint8_t> out) = 0;
};

// Bytes held in memory by someone else.
class MemoryHexSource final : public HexDataSource {
 public:
  MemoryHexSource() = default;
  MemoryHexSource(const std::uint8_t* data, std::int64_t length) : data_(data), length_(length) {}
  std::int64_t Size() const override { return data_ != nullptr ? length_ : 0; }
  std::size_t Read(std::int64_t offset, std::span<std::uint8_t> out) override;

 private:
  const std::uint8_t* data_ = nullptr;
  std::int64_t length_ = 0;
};

class CHexEdit : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Where the caret is.
  enum Mode { kOffsetColumn = 0, kCharColumn = 1, kHighDigit = 2, kLowDigit = 3 };
  static constexpr int kBlockBytes = 512;
  static constexpr int kOffsetDigits = 8;
  static constexpr int kOffsetColumns = 9;  // the digits and a gap

  // A byte under the pointer.
  struct Hit {
    std::int64_t address = 0;
    Mode mode = kOffsetColumn;
  };

  // One line on screen: a row of bytes from offset, or the blank line after a block.
  struct ScreenLine {
    bool separator = false;
    std::int64_t offset = 0;  // of the row's first byte
    int count = 0;            // bytes in the row
  };

  explicit CHexEdit(QWidget* parent = nullptr);

  // Shows the bytes of source (not owned; none for nothing) from its start: current address
  // 0, caret at (0, 0) in the offset column, the first row on top, the layout recomputed at
  // the next paint. The selection stays as it was.
  void Load(HexDataSource* source, int bytesPerRow);
  HexDataSource* source() const { return source_; }
  std::int64_t length() const { return length_; }

  std::int64_t topIndex() const { return top_; }
  std::int64_t currentAddress() const { return current_; }
  Mode mode() const { return mode_; }
  // Both ends, in the order they were set; -1 when there is no selection.
  std::int64_t selectionStart() const { return selStart_; }
  std::int64_t selectionEnd() const { return selEnd_; }
  void SetSelection(std::int64_t start, std::int64_t end);
  int bytesPerRow() const { return bytesPerRow_; }
  int linesPerPage() const { return linesPerPage_; }
  int charWidth() const { return charWidth_; }
  int lineHeight() const { return lineHeight_; }
  int hexColumnX() const { return hexX_; }
  int charColumnX() const { return charX_; }
  // Width of the three columns of a row of that many bytes.
  int RowWidth(int bytesPerRow) const { return (kOffsetColumns + 4 * bytesPerRow) * charWidth_; }
  // The caret's place (also while it is hidden or gone) and whether it is on show.
  QRect caretRect() const;
  bool caretExists() const { return caretExists_; }
  bool caretShown() const { return caretExists_ && caretShown_; }

  // The lines on screen from the top index down, as they are painted.
  std::vector<ScreenLine> ScreenLines() const;
  // The text of a row as painted: offset, hex column (padded on a short row) and characters,
  // each column starting at its own x in character widths.
  QString RowText(std::int64_t offset, int count) const;
  // The byte under a point of the viewport, if any.
  std::optional<Hit> HitTest(const QPoint& point) const;

  // The font of the control: DejaVu Sans Mono of 15 pixels, or the system's fixed font when
  // that one is missing. True when the glyphs of a dump all have the same advance.
  static QFont DumpFont();
  static bool IsFixedPitch(const QFont& font);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool event(QEvent* event) override;

 private:
  void ComputeMetrics();
  void UpdateScrollBar();
  void OnScrollAction(int action);
  // The view moved: bar position, repaint, caret to the current address.
  void AfterScroll();
  std::int64_t LastTop() const;  // length less a page of rows
  bool ScrollRowDown();
  bool ScrollRowUp();
  // The caret's rectangle for an address and mode; none when its line is not on screen.
  std::optional<QRect> CaretFor(std::int64_t address, Mode mode) const;
  int BottomLimit() const;  // the lowest whole line's top
  std::optional<Hit> HitAt(int line, int x) const;

  HexDataSource* source_ = nullptr;
  std::int64_t length_ = 0;
  std::int64_t top_ = 0;
  std::int64_t current_ = 0;
  Mode mode_ = kOffsetColumn;
  std::int64_t selStart_ = -1;
  std::int64_t selEnd_ = -1;
  int bytesPerRow_ = 8;
  int linesPerPage_ = 1;
  int offsetX_ = 0;
  int hexX_ = 0;
  int charX_ = 0;
  bool metricsDirty_ = true;
  int charWidth_ = 1;
  int lineHeight_ = 1;
  QPoint caretPos_;
  bool caretWide_ = true;  // 8 characters wide in the offset column, else 1
  bool caretExists_ = false;
  bool caretShown_ = false;
  bool blinkOn_ = true;
  QTimer blink_;
  std::vector<std::uint8_t> rowBytes_;  // the rows of the last paint
};

}  // namespace mendora::widgets
