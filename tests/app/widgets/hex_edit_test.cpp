// The hex control, offscreen: its lines (rows, block separators, padding), what the painted
// image holds, the byte under the pointer, selection by click, Shift-click and drag, the scroll
// rules, and the reads it makes while a 2 GiB file is scrolled.
#include "app/widgets/hex_edit.h"

#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace mendora::widgets {

namespace {

constexpr int kRow = 16;

// The lines on screen: a row by its offset in hex, "-" for a block's blank line.
QStringList Lines(const CHexEdit& hex) {
  QStringList out;
  for (const CHexEdit::ScreenLine& line : hex.ScreenLines())
    out << (line.separator ? QStringLiteral("-")
                           : QStringLiteral("%1/%2").arg(line.offset, 0, 16).arg(line.count));
  return out;
}

std::vector<std::uint8_t> Counting(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// A control of the given number of whole lines, shown, over bytes.
struct Shown {
  Shown(std::vector<std::uint8_t> data, int lines) : bytes(std::move(data)), source(bytes.data(), std::int64_t(bytes.size())) {
    hex.Load(&source, kRow);
    hex.verticalScrollBar()->setStyleSheet(QString());
    hex.resize(hex.RowWidth(kRow) + 60, lines * hex.lineHeight() + hex.frameWidth() * 2);
    hex.show();
    if (!QTest::qWaitForWindowExposed(&hex)) qWarning("not exposed");
    hex.viewport()->repaint();
  }
  QImage Image() { return hex.viewport()->grab().toImage(); }
  // The middle of a character cell of the viewport.
  QPoint Cell(int line, int column) const {
    return QPoint(column * hex.charWidth() + hex.charWidth() / 2, line * hex.lineHeight() + hex.lineHeight() / 2);
  }
  std::vector<std::uint8_t> bytes;
  MemoryHexSource source;
  CHexEdit hex;
};

// A file read through the control's source interface, counting the reads.
class FileSource final : public HexDataSource {
 public:
  explicit FileSource(const QString& path) : file_(path) { file_.open(QIODevice::ReadOnly); }
  std::int64_t Size() const override { return file_.size(); }
  std::size_t Read(std::int64_t offset, std::span<std::uint8_t> out) override {
    ++reads;
    bytes += out.size();
    largest = std::max<std::size_t>(largest, out.size());
    if (!file_.seek(offset)) return 0;
    const qint64 got = file_.read(reinterpret_cast<char*>(out.data()), qint64(out.size()));
    return got > 0 ? std::size_t(got) : 0;
  }
  int reads = 0;
  std::size_t bytes = 0;
  std::size_t largest = 0;

 private:
  QFile file_;
};

}  // namespace

class HexEditTest : public QObject {
  Q_OBJECT

 private slots:
  void font() {
    const QFont font = CHexEdit::DumpFont();
    QVERIFY(CHexEdit::IsFixedPitch(font));
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(font.pixelSize(), 15);
    // A proportional font is told apart by its advances.
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(15);
    QVERIFY(!CHexEdit::IsFixedPitch(sans));
  }

  // Rows from the top, a blank line after each 512-byte block (also after the last row when
  // it ends one), and only whole lines.
  void lines_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("screen");
    QTest::addColumn<QStringList>("expected");
    auto rows = [](int from, int to) {
      QStringList out;
      for (int o = from; o < to; o += kRow) out << QStringLiteral("%1/16").arg(o, 0, 16);
      return out;
    };
    QTest::newRow("empty") << 0 << 40 << QStringList();
    QTest::newRow("20 bytes") << 20 << 40 << QStringList{"0/16", "10/4"};
    QTest::newRow("1040 bytes") << 1040 << 80
                                << rows(0, 512) + QStringList{"-"} + rows(512, 1024) + QStringList{"-", "400/16"};
    QTest::newRow("1024 bytes") << 1024 << 80 << rows(0, 512) + QStringList{"-"} + rows(512, 1024) + QStringList{"-"};
    QTest::newRow("cut at the lowest whole line") << 1040 << 34 << rows(0, 512) + QStringList{"-", "200/16"};
  }
  void lines() {
    QFETCH(int, length);
    QFETCH(int, screen);
    QFETCH(QStringList, expected);
    Shown s(Counting(std::size_t(length)), screen);
    QCOMPARE(Lines(s.hex), expected);
  }

  void rowText() {
    std::vector<std::uint8_t> bytes = Counting(20);
    const std::uint8_t tail[] = {0x00, 0x20, 0x7F, 0x80};
    std::copy(std::begin(tail), std::end(tail), bytes.begin() + 16);
    bytes[1] = 'A';
    bytes[2] = 0xFF;
    Shown s(bytes, 40);
    QCOMPARE(s.hex.RowText(0, 16),
             QStringLiteral("00000000 00 41 FF 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F .A.............."));
    QCOMPARE(s.hex.RowText(16, 4), QStringLiteral("00000010 00 20 7F 80 ") + QString(12 * 3, QLatin1Char(' ')) +
                                       QStringLiteral(". .."));
    QCOMPARE(s.hex.hexColumnX(), 9 * s.hex.charWidth());
    QCOMPARE(s.hex.charColumnX(), 57 * s.hex.charWidth());
  }

  // The painted image: white where there are no rows, the rule across a block's blank line,
  // and offsets in their colour.
  void painting() {
    Shown s(Counting(1040), 80);
    const QImage image = s.Image();
    const int W = s.hex.charWidth();
    const int H = s.hex.lineHeight();
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    for (int separator : {32, 65}) {
      const int y = separator * H + H / 2;
      QVERIFY(dark(0, y) && dark(40 * W, y) && dark(73 * W - 1, y));
      QVERIFY(!dark(73 * W + 2, y));
    }
    // Below the last row (line 66) all is white.
    for (int y = 67 * H; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 5) QCOMPARE(image.pixel(x, y), qRgb(255, 255, 255));
    // The offsets are blue-violet (anti-aliased), the bytes black (the second row: the caret
    // covers the first offset).
    auto bluish = [&](int from, int to) {
      for (int x = from; x < to; ++x)
        for (int y = H; y < 2 * H; ++y)
          if (qBlue(image.pixel(x, y)) - qRed(image.pixel(x, y)) > 40) return true;
      return false;
    };
    QVERIFY(bluish(0, 8 * W));
    QVERIFY(!bluish(9 * W, 73 * W));
    Shown none({}, 10);
    const QImage blank = none.Image();
    QCOMPARE(blank.pixel(5, 5), qRgb(255, 255, 255));
  }

  // The byte under the pointer: line and character column, with the blank lines mapping to
  // nothing, the space after a byte standing for the next one.
  void hitTest_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("address");  // -1: nothing
    QTest::addColumn<int>("mode");
    QTest::newRow("offset digits") << 1040 << 1 << 7 << 16 << int(CHexEdit::kOffsetColumn);
    QTest::newRow("gap after the offset") << 1040 << 1 << 8 << -1 << 0;
    QTest::newRow("high digit") << 1040 << 1 << 9 << 16 << int(CHexEdit::kHighDigit);
    QTest::newRow("low digit") << 1040 << 1 << 13 << 17 << int(CHexEdit::kLowDigit);
    QTest::newRow("space between bytes") << 1040 << 1 << 11 << 17 << int(CHexEdit::kHighDigit);
    QTest::newRow("space after a row") << 1040 << 0 << 56 << 16 << int(CHexEdit::kHighDigit);
    QTest::newRow("character") << 1040 << 2 << 57 << 32 << int(CHexEdit::kCharColumn);
    QTest::newRow("last character") << 1040 << 2 << 72 << 47 << int(CHexEdit::kCharColumn);
    QTest::newRow("after the characters") << 1040 << 2 << 73 << -1 << 0;
    QTest::newRow("first separator") << 1040 << 32 << 20 << -1 << 0;
    QTest::newRow("row after it") << 1040 << 33 << 9 << 512 << int(CHexEdit::kHighDigit);
    QTest::newRow("second separator") << 1040 << 65 << 0 << -1 << 0;
    QTest::newRow("last row") << 1040 << 66 << 72 << 1039 << int(CHexEdit::kCharColumn);
    QTest::newRow("space after the data") << 1040 << 66 << 56 << -1 << 0;
    QTest::newRow("below the last row") << 1040 << 67 << 9 << -1 << 0;
    QTest::newRow("short row, last byte") << 20 << 1 << 19 << 19 << int(CHexEdit::kLowDigit);
    QTest::newRow("short row, its padding") << 20 << 1 << 30 << -1 << 0;
    QTest::newRow("short row, character") << 20 << 1 << 60 << 19 << int(CHexEdit::kCharColumn);
    QTest::newRow("short row, past it") << 20 << 1 << 61 << -1 << 0;
  }
  void hitTest() {
    QFETCH(int, length);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, address);
    QFETCH(int, mode);
    Shown s(Counting(std::size_t(length)), 80);
    const std::optional<CHexEdit::Hit> hit = s.hex.HitTest(s.Cell(line, column));
    QCOMPARE(hit.has_value(), address >= 0);
    if (hit) {
      QCOMPARE(hit->address, std::int64_t(address));
      QCOMPARE(int(hit->mode), mode);
    }
  }

  // Click, Shift-click: the range is highlighted in both columns; a click on a separator
  // changes nothing.
  void clickAndShiftClick() {
    Shown s(Counting(1040), 40);
    const int W = s.hex.charWidth();
    const int H = s.hex.lineHeight();
    QWidget* area = s.hex.viewport();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, s.Cell(1, 9 + 3 * 2));  // byte 18
    QCOMPARE(s.hex.currentAddress(), 18);
    QCOMPARE(s.hex.selectionStart(), 18);
    QCOMPARE(s.hex.selectionEnd(), 18);
    QCOMPARE(s.hex.caretRect(), QRect(s.hex.hexColumnX() + 6 * W, H, W, H));
    QVERIFY(s.hex.caretShown());
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, s.Cell(3, 57 + 4));  // byte 52
    QCOMPARE(s.hex.selectionStart(), 18);
    QCOMPARE(s.hex.selectionEnd(), 52);
    QCOMPARE(s.hex.mode(), CHexEdit::kCharColumn);
    QCOMPARE(s.hex.caretRect(), QRect(s.hex.charColumnX() + 4 * W, 3 * H, W, H));
    s.hex.clearFocus();  // no caret in the image
    const QImage image = s.Image();
    const QColor selected(188, 184, 232);
    const QColor highlight = s.hex.palette().color(QPalette::Highlight);
    auto hexSpace = [&](int line, int column) {  // the top of the space after a byte
      return QColor(image.pixel(s.hex.hexColumnX() + (column * 3 + 2) * W + W / 2, line * H + 1));
    };
    auto character = [&](int line, int column) {
      return QColor(image.pixel(s.hex.charColumnX() + column * W, line * H));
    };
    QCOMPARE(hexSpace(1, 2), selected);    // byte 18 and its space
    QCOMPARE(hexSpace(1, 1), QColor(Qt::white));  // byte 17
    QCOMPARE(hexSpace(2, 7), selected);
    QCOMPARE(hexSpace(1, 15), QColor(Qt::white));  // the end of a row has no highlighted space
    QCOMPARE(hexSpace(3, 4), QColor(Qt::white));   // nor the last byte selected
    QCOMPARE(QColor(image.pixel(s.hex.hexColumnX() + 4 * 3 * W, 3 * H + 1)), selected);
    QCOMPARE(character(1, 2), highlight);
    QCOMPARE(character(1, 1), QColor(Qt::white));
    QCOMPARE(character(3, 4), highlight);
    QCOMPARE(character(3, 5), QColor(Qt::white));

    const QRect caret = s.hex.caretRect();
    QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, s.Cell(32, 20));  // the blank line
    QCOMPARE(s.hex.selectionStart(), 18);
    QCOMPARE(s.hex.selectionEnd(), 52);
    QCOMPARE(s.hex.caretRect(), caret);
  }

  // Dragging below the control scrolls a row a move and selects up to the last line.
  void dragScrolls() {
    Shown s(Counting(1040), 10);
    QWidget* area = s.hex.viewport();
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, s.Cell(2, 9));  // byte 32
    auto move = [&](QPoint to) {
      QMouseEvent event(QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(area, &event);
    };
    move(QPoint(9 * s.hex.charWidth() + 1, area->height() + 5));
    QCOMPARE(s.hex.topIndex(), 16);
    QCOMPARE(s.hex.selectionEnd(), 16 + 9 * 16);  // the first byte of the last line
    QVERIFY(!s.hex.caretShown());
    move(QPoint(9 * s.hex.charWidth() + 1, -5));
    move(QPoint(9 * s.hex.charWidth() + 1, -5));
    QCOMPARE(s.hex.topIndex(), 0);
    QCOMPARE(s.hex.selectionEnd(), 0);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, s.Cell(0, 9));
    QCOMPARE(s.hex.selectionStart(), 32);
  }

  // The scroll bar's requests and the wheel, a row being 16 bytes: never above the start and
  // never further down than a page before the end.
  void scrolling() {
    Shown s(Counting(1040), 10);
    QScrollBar* bar = s.hex.verticalScrollBar();
    QCOMPARE(s.hex.linesPerPage(), 10);
    QCOMPARE(bar->pageStep(), 10);
    QVERIFY(bar->isEnabled());
    QTRY_VERIFY(bar->isVisible());
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(s.hex.topIndex(), 0);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(s.hex.topIndex(), 16);
    QCOMPARE(bar->value(), 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(s.hex.topIndex(), 16 + 160);
    for (int i = 0; i < 10; ++i) bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(s.hex.topIndex(), 1040 - 160);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(s.hex.topIndex(), 1040 - 160);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(s.hex.topIndex(), 1040 - 320);
    auto wheel = [&](int delta) {
      QWheelEvent event(QPointF(5, 5), s.hex.viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(s.hex.viewport(), &event);
    };
    wheel(-360);  // one row, whatever the distance
    QCOMPARE(s.hex.topIndex(), 1040 - 320 + 16);
    wheel(120);
    wheel(120);
    QCOMPARE(s.hex.topIndex(), 1040 - 320 - 16);
    bar->setSliderPosition(3);
    bar->triggerAction(QAbstractSlider::SliderMove);
    QCOMPARE(s.hex.topIndex(), 48);
    QCOMPARE(Lines(s.hex).front(), QStringLiteral("30/16"));
    Shown small(Counting(20), 10);
    QCOMPARE(small.hex.linesPerPage(), 2);
    QVERIFY(!small.hex.verticalScrollBar()->isEnabled());
    small.hex.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(small.hex.topIndex(), 0);
  }

  // A 2 GiB file is paged through with one read of the rows on show for each paint.
  void largeSourceReadsOnlyTheRowsShown() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("medium.img"));
    constexpr qint64 kSize = qint64(2) << 30;
    constexpr qint64 kMarked = qint64(1) << 30;  // a row in the middle
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QVERIFY(file.resize(kSize));  // sparse: holes read as zeros
      QVERIFY(file.seek(kMarked));
      QVERIFY(file.write("HFS+ in the middle") == 18);
    }
    FileSource source(path);
    QCOMPARE(source.Size(), kSize);
    CHexEdit hex;
    hex.Load(&source, kRow);
    hex.resize(hex.RowWidth(kRow) + 60, 40 * hex.lineHeight() + 2 * hex.frameWidth());
    hex.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hex));
    const std::size_t page = std::size_t(40) * kRow;
    auto paint = [&] {
      source.reads = 0;
      source.bytes = 0;
      hex.viewport()->repaint();
      QCOMPARE(source.reads, 1);
      QVERIFY(source.bytes <= page);
    };
    paint();
    QScrollBar* bar = hex.verticalScrollBar();
    QCOMPARE(bar->maximum(), int(kSize / kRow + 1 - hex.linesPerPage() + 1));
    bar->setSliderPosition(int(kMarked / kRow));
    bar->triggerAction(QAbstractSlider::SliderMove);
    QCOMPARE(hex.topIndex(), kMarked);
    paint();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    paint();
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    paint();
    QCOMPARE(Lines(hex).back(), QStringLiteral("-"));  // the medium ends a block
    QCOMPARE(hex.RowText(kMarked, kRow).right(kRow), QStringLiteral("HFS+ in the midd"));
    QVERIFY(source.largest <= page);
  }
};

}  // namespace mendora::widgets

QTEST_MAIN(mendora::widgets::HexEditTest)
#include "hex_edit_test.moc"
