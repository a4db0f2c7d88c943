#include "app/language/images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <array>
#include <cmath>

#include "app/language/resource_ids.h"

namespace mendora::lang {

namespace {

// Each picture is drawn on a square of `units` design units, scaled to the pixel size asked for.
using DrawFn = void (*)(QPainter&);

// The palette: plain, clearly told apart, no magenta.
const QColor kOutline(60, 64, 72);
const QColor kFolder(242, 193, 78);
const QColor kFolderDark(184, 134, 11);
const QColor kPaper(255, 255, 255);
const QColor kPaperEdge(112, 112, 112);
const QColor kMetal(170, 178, 188);
const QColor kMetalDark(88, 96, 106);
const QColor kBlue(60, 120, 216);
const QColor kTeal(42, 157, 143);
const QColor kGreen(58, 166, 85);
const QColor kRed(214, 48, 49);
const QColor kOrange(224, 142, 43);
const QColor kSky(120, 180, 240);
const QColor kLed(80, 220, 100);

QPen Pen(const QColor& colour, qreal width) {
  QPen pen(colour, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

void Shape(QPainter& p, const QColor& fill, const QColor& edge, qreal width) {
  p.setBrush(fill);
  p.setPen(width > 0 ? Pen(edge, width) : QPen(Qt::NoPen));
}

// ---- Shapes shared by the pictures; coordinates are those of the picture being drawn. ----

void Folder(QPainter& p, const QRectF& r, const QColor& fill, const QColor& edge, qreal w) {
  const qreal tabW = r.width() * 0.42;
  const qreal tabH = r.height() * 0.18;
  QPainterPath path;
  path.moveTo(r.left(), r.top() + tabH);
  path.lineTo(r.left(), r.top() + tabH * 0.3);
  path.lineTo(r.left() + tabW * 0.15, r.top());
  path.lineTo(r.left() + tabW * 0.85, r.top());
  path.lineTo(r.left() + tabW, r.top() + tabH);
  path.lineTo(r.right(), r.top() + tabH);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  Shape(p, fill, edge, w);
  p.drawPath(path);
  // The lighter front flap.
  p.setPen(Pen(fill.lighter(125), w));
  p.drawLine(QPointF(r.left() + w * 1.5, r.top() + tabH + w * 1.5),
             QPointF(r.right() - w * 1.5, r.top() + tabH + w * 1.5));
}

void OpenFolder(QPainter& p, const QRectF& r, qreal w) {
  const qreal tabH = r.height() * 0.18;
  QPainterPath back;
  back.moveTo(r.left(), r.bottom());
  back.lineTo(r.left(), r.top());
  back.lineTo(r.left() + r.width() * 0.38, r.top());
  back.lineTo(r.left() + r.width() * 0.46, r.top() + tabH);
  back.lineTo(r.right() - r.width() * 0.08, r.top() + tabH);
  back.lineTo(r.right() - r.width() * 0.08, r.top() + r.height() * 0.4);
  Shape(p, kFolderDark.lighter(140), kFolderDark, w);
  p.drawPath(back);
  QPolygonF front;
  front << QPointF(r.left(), r.bottom())
        << QPointF(r.left() + r.width() * 0.18, r.top() + r.height() * 0.4)
        << QPointF(r.right(), r.top() + r.height() * 0.4)
        << QPointF(r.right() - r.width() * 0.18, r.bottom());
  Shape(p, kFolder, kFolderDark, w);
  p.drawPolygon(front);
}

// A sheet of paper with a folded corner.
void Page(QPainter& p, const QRectF& r, qreal w) {
  const qreal ear = r.width() * 0.32;
  QPainterPath path;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - ear, r.top());
  path.lineTo(r.right(), r.top() + ear);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  Shape(p, kPaper, kPaperEdge, w);
  p.drawPath(path);
  QPolygonF fold;
  fold << QPointF(r.right() - ear, r.top()) << QPointF(r.right() - ear, r.top() + ear)
       << QPointF(r.right(), r.top() + ear);
  Shape(p, QColor(220, 220, 220), kPaperEdge, w);
  p.drawPolygon(fold);
}

// Lines of text on a page.
void TextLines(QPainter& p, const QRectF& r, int lines, qreal w) {
  p.setPen(Pen(QColor(150, 160, 170), w));
  for (int i = 0; i < lines; ++i) {
    const qreal y = r.top() + r.height() * (i + 1) / (lines + 1);
    p.drawLine(QPointF(r.left(), y), QPointF(r.right() - (i % 2) * r.width() * 0.3, y));
  }
}

// A hard disk drive seen from the front: a metal box with a slot and a light.
void Drive(QPainter& p, const QRectF& r, qreal w) {
  Shape(p, kMetal, kMetalDark, w);
  p.drawRoundedRect(r, r.height() * 0.18, r.height() * 0.18);
  p.setPen(Pen(kMetalDark, w));
  p.drawLine(QPointF(r.left() + r.width() * 0.12, r.center().y()),
             QPointF(r.left() + r.width() * 0.6, r.center().y()));
  const qreal led = r.height() * 0.22;
  Shape(p, kLed, kMetalDark, w * 0.6);
  p.drawEllipse(QPointF(r.right() - r.width() * 0.16, r.center().y()), led, led);
}

// A stretch of a disk: a bar with rounded ends.
void Bar(QPainter& p, const QRectF& r, const QColor& fill, qreal w) {
  Shape(p, fill, fill.darker(150), w);
  p.drawRoundedRect(r, r.height() * 0.25, r.height() * 0.25);
}

void Disc(QPainter& p, const QPointF& c, qreal radius, qreal w) {
  Shape(p, QColor(205, 212, 222), kMetalDark, w);
  p.drawEllipse(c, radius, radius);
  Shape(p, kSky.lighter(115), kMetalDark, w * 0.7);
  p.drawEllipse(c, radius * 0.55, radius * 0.55);
  Shape(p, Qt::white, kMetalDark, w * 0.7);
  p.drawEllipse(c, radius * 0.18, radius * 0.18);
}

void Magnifier(QPainter& p, const QPointF& c, qreal radius, qreal w) {
  p.setPen(Pen(kOutline, w * 2.2));
  p.drawLine(c + QPointF(radius * 0.7, radius * 0.7), c + QPointF(radius * 1.7, radius * 1.7));
  Shape(p, QColor(220, 238, 255, 220), kOutline, w);
  p.drawEllipse(c, radius, radius);
}

// A thick arrow from a to b with a head of size head.
void Arrow(QPainter& p, QPointF a, QPointF b, const QColor& colour, qreal width, qreal head) {
  const QPointF d = b - a;
  const qreal len = std::hypot(d.x(), d.y());
  const QPointF u = d / len;
  const QPointF n(-u.y(), u.x());
  const QPointF base = b - u * head;
  QPolygonF shape;
  shape << a + n * width / 2 << base + n * width / 2 << base + n * head * 0.8 << b
        << base - n * head * 0.8 << base - n * width / 2 << a - n * width / 2;
  Shape(p, colour, colour.darker(140), 1.0);
  p.drawPolygon(shape);
}

void Cross(QPainter& p, const QPointF& c, qreal half, qreal w, const QColor& colour) {
  p.setPen(Pen(Qt::white, w * 2.0));
  p.drawLine(c + QPointF(-half, -half), c + QPointF(half, half));
  p.drawLine(c + QPointF(-half, half), c + QPointF(half, -half));
  p.setPen(Pen(colour, w));
  p.drawLine(c + QPointF(-half, -half), c + QPointF(half, half));
  p.drawLine(c + QPointF(-half, half), c + QPointF(half, -half));
}

void Plus(QPainter& p, const QPointF& c, qreal half, const QColor& colour) {
  Shape(p, colour, colour.darker(150), half * 0.18);
  p.drawEllipse(c, half, half);
  p.setPen(Pen(Qt::white, half * 0.35));
  p.drawLine(c + QPointF(-half * 0.55, 0), c + QPointF(half * 0.55, 0));
  p.drawLine(c + QPointF(0, -half * 0.55), c + QPointF(0, half * 0.55));
}

// A small picture: a landscape in a frame.
void Picture(QPainter& p, const QRectF& r, qreal w) {
  Shape(p, kSky, kBlue.darker(120), w);
  p.drawRect(r);
  Shape(p, kGreen, kGreen.darker(130), w * 0.6);
  p.drawPolygon(QPolygonF() << QPointF(r.left() + r.width() * 0.06, r.bottom() - w)
                            << QPointF(r.left() + r.width() * 0.4, r.top() + r.height() * 0.3)
                            << QPointF(r.left() + r.width() * 0.7, r.top() + r.height() * 0.7)
                            << QPointF(r.left() + r.width() * 0.82, r.top() + r.height() * 0.55)
                            << QPointF(r.right() - r.width() * 0.06, r.bottom() - w));
}

void CheckBox(QPainter& p, const QRectF& r, bool checked, qreal w) {
  Shape(p, Qt::white, kOutline, w);
  p.drawRect(r);
  if (!checked) return;
  p.setPen(Pen(kGreen.darker(110), w * 1.8));
  p.drawPolyline(QPolygonF() << QPointF(r.left() + r.width() * 0.2, r.center().y())
                             << QPointF(r.left() + r.width() * 0.42, r.bottom() - r.height() * 0.2)
                             << QPointF(r.right() - r.width() * 0.15, r.top() + r.height() * 0.18));
}

// A circular arrow: most of a ring with a head at its end.
void RoundArrow(QPainter& p, const QPointF& c, qreal radius, const QColor& colour, qreal width) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF ring(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
  p.drawArc(ring, 100 * 16, 290 * 16);
  // The head at the arc's end (angle 30 degrees), pointing along the arc (clockwise).
  const qreal a = 30.0 * M_PI / 180.0;
  const QPointF tip = c + QPointF(std::cos(a) * radius, -std::sin(a) * radius);
  const QPointF along(std::sin(a), std::cos(a));  // clockwise tangent in screen coordinates
  const QPointF out(std::cos(a), -std::sin(a));
  QPolygonF head;
  head << tip + along * width * 1.3 << tip + out * width * 1.1 - along * width * 0.4
       << tip - out * width * 1.1 - along * width * 0.4;
  Shape(p, colour, colour, 0);
  p.drawPolygon(head);
}

// ---- Tree images, 16 design units. ----

void TreeFolder(QPainter& p) { Folder(p, QRectF(1.5, 2.5, 13, 11), kFolder, kFolderDark, 1); }
void TreeOpenFolder(QPainter& p) { OpenFolder(p, QRectF(1.5, 2.5, 13, 11), 1); }
void TreeFile(QPainter& p) {
  Page(p, QRectF(3.5, 1.5, 9, 13), 1);
  TextLines(p, QRectF(5, 6, 6, 7), 3, 1);
}
void TreeDeletedFile(QPainter& p) {
  TreeFile(p);
  Cross(p, QPointF(11, 11.5), 3, 1.4, kRed);
}
void TreePartition(QPainter& p) {
  Bar(p, QRectF(1.5, 5.5, 13, 5), kBlue, 1);
  p.setPen(Pen(Qt::white, 1));
  p.drawLine(QPointF(6, 6.5), QPointF(6, 9.5));
}
void TreeHfsVolume(QPainter& p) {
  Bar(p, QRectF(1.5, 5.5, 13, 5), kTeal, 1);
  Shape(p, Qt::white, Qt::white, 0);
  p.drawEllipse(QPointF(5, 8), 1.5, 1.5);
  p.drawEllipse(QPointF(9, 8), 1.5, 1.5);
}
void TreeFoundPartition(QPainter& p) {
  Bar(p, QRectF(1.5, 7.5, 13, 5), kGreen, 1);
  Magnifier(p, QPointF(6, 5.5), 3.2, 1);
}
void TreeRegion(QPainter& p) {
  Bar(p, QRectF(1.5, 6.5, 13, 3), QColor(200, 205, 212), 0.8);
  Shape(p, kOrange, kOrange.darker(140), 1);
  p.drawRect(QRectF(5.5, 5.5, 5, 5));
  p.setPen(Pen(kOutline, 1));
  p.drawPolyline(QPolygonF() << QPointF(4.5, 3.5) << QPointF(3.5, 3.5) << QPointF(3.5, 12.5)
                             << QPointF(4.5, 12.5));
  p.drawPolyline(QPolygonF() << QPointF(11.5, 3.5) << QPointF(12.5, 3.5) << QPointF(12.5, 12.5)
                             << QPointF(11.5, 12.5));
}
void TreeDiskImage(QPainter& p) {
  Page(p, QRectF(2.5, 1.5, 10, 13), 1);
  Disc(p, QPointF(8.5, 9.5), 4.5, 0.9);
}
void TreeVirtualRaid(QPainter& p) {
  for (int i = 0; i < 3; ++i) Drive(p, QRectF(1.5, 1.5 + i * 4.5, 13, 4), 0.9);
}
void TreeLogicalVolume(QPainter& p) {
  Bar(p, QRectF(0.5, 5.5, 6.5, 5), kBlue, 1);
  Bar(p, QRectF(9, 5.5, 6.5, 5), kTeal, 1);
  p.setPen(Pen(kOutline, 1.4));
  p.drawLine(QPointF(6, 8), QPointF(10, 8));
}
void TreeFileTypeFolder(QPainter& p) {
  TreeFolder(p);
  Picture(p, QRectF(7.5, 7.5, 6, 5), 0.8);
}
void TreeMarkedFolder(QPainter& p) {
  Folder(p, QRectF(1.5, 2.5, 13, 11), QColor(240, 140, 140), kRed.darker(130), 1);
  Cross(p, QPointF(8, 9), 2.5, 1.4, kRed.darker(120));
}
void TreeMedium(QPainter& p) { Drive(p, QRectF(1.5, 4.5, 13, 7), 1); }

constexpr std::array<DrawFn, res::kTreeImageCount> kTreePictures = {
    TreeFolder,        TreeOpenFolder,     TreeFile,         TreeDeletedFile, TreePartition,
    TreeHfsVolume,     TreeFoundPartition, TreeRegion,       TreeDiskImage,   TreeVirtualRaid,
    TreeLogicalVolume, TreeFileTypeFolder, TreeMarkedFolder, TreeMedium,
};
static_assert(res::kImageFolder == 0 && res::kImageMarkedFolder == 12 && res::kImageMedium == 13);

// ---- Toolbar images, 48 design units. ----

void ToolOpenImage(QPainter& p) {
  OpenFolder(p, QRectF(3, 12, 38, 30), 2);
  Disc(p, QPointF(31, 15), 11, 1.6);
}
void ToolQuickScan(QPainter& p) {
  Drive(p, QRectF(3, 24, 36, 16), 2);
  Shape(p, QColor(255, 205, 40), QColor(170, 120, 0), 1.5);
  p.drawPolygon(QPolygonF() << QPointF(30, 2) << QPointF(18, 22) << QPointF(27, 22)
                            << QPointF(22, 40) << QPointF(40, 15) << QPointF(30, 15)
                            << QPointF(36, 2));
}
void ToolPartitionScan(QPainter& p) {
  Bar(p, QRectF(3, 28, 14, 12), kBlue, 2);
  Bar(p, QRectF(19, 28, 26, 12), kTeal, 2);
  Magnifier(p, QPointF(24, 17), 11, 2);
  p.setPen(Pen(kTeal.darker(120), 2));
  p.drawLine(QPointF(18, 14), QPointF(30, 14));
  p.drawLine(QPointF(18, 19), QPointF(27, 19));
}
void ToolScanFileType(QPainter& p) {
  Page(p, QRectF(5, 3, 28, 38), 2);
  Picture(p, QRectF(10, 14, 17, 13), 1.5);
  Magnifier(p, QPointF(32, 30), 8, 2);
}
void ToolCreateRegion(QPainter& p) {
  p.save();
  p.scale(kToolbarImageSize / qreal(kTreeImageSize) * 0.85,
          kToolbarImageSize / qreal(kTreeImageSize) * 0.85);
  TreeRegion(p);
  p.restore();
  Plus(p, QPointF(38, 38), 8, kGreen);
}
void ToolExtractFreeSpace(QPainter& p) {
  // A row of blocks, the free ones hollow, and an arrow taking them into a file.
  for (int i = 0; i < 5; ++i) {
    const bool used = i == 0 || i == 3;
    Shape(p, used ? kBlue : QColor(255, 255, 255), kOutline, 1.6);
    p.drawRect(QRectF(3 + i * 8.4, 5, 7, 10));
  }
  Page(p, QRectF(20, 24, 20, 22), 2);
  TextLines(p, QRectF(24, 30, 12, 14), 3, 1.5);
  Arrow(p, QPointF(12, 18), QPointF(18, 36), kGreen, 5, 7);
}
void ToolOpenScanInfo(QPainter& p) {
  OpenFolder(p, QRectF(3, 20, 36, 24), 2);
  Page(p, QRectF(22, 2, 18, 22), 1.6);
  Arrow(p, QPointF(14, 22), QPointF(14, 3), kBlue, 5, 8);
}
void ToolSaveScanInfo(QPainter& p) {
  Page(p, QRectF(8, 3, 26, 34), 2);
  TextLines(p, QRectF(12, 12, 17, 20), 4, 1.8);
  Shape(p, kMetal, kMetalDark, 2);
  p.drawRoundedRect(QRectF(4, 36, 40, 9), 2, 2);
  Arrow(p, QPointF(36, 6), QPointF(36, 34), kGreen, 6, 8);
}
void ToolNewVirtualRaid(QPainter& p) {
  for (int i = 0; i < 3; ++i) Drive(p, QRectF(3, 4 + i * 13, 32, 11), 1.8);
  Plus(p, QPointF(38, 37), 9, kGreen);
}
void ToolLogicalVolumes(QPainter& p) {
  Bar(p, QRectF(2, 8, 18, 10), kBlue, 2);
  Bar(p, QRectF(28, 8, 18, 10), kTeal, 2);
  Arrow(p, QPointF(11, 20), QPointF(15, 30), kOutline, 3, 5);
  Arrow(p, QPointF(37, 20), QPointF(33, 30), kOutline, 3, 5);
  Bar(p, QRectF(4, 32, 20, 10), kBlue, 2);
  Bar(p, QRectF(24, 32, 20, 10), kTeal, 2);
}
void ToolStop(QPainter& p) {
  QPolygonF octagon;
  for (int i = 0; i < 8; ++i) {
    const qreal a = (22.5 + 45.0 * i) * M_PI / 180.0;
    octagon << QPointF(24 + 20 * std::cos(a), 24 + 20 * std::sin(a));
  }
  Shape(p, kRed, kRed.darker(150), 2);
  p.drawPolygon(octagon);
  Shape(p, Qt::white, Qt::white, 0);
  p.drawRoundedRect(QRectF(14, 20, 20, 8), 2, 2);
}
void ToolHelp(QPainter& p) {
  Shape(p, kBlue, kBlue.darker(150), 2);
  p.drawEllipse(QPointF(24, 24), 20, 20);
  // The question mark, drawn rather than typed, so no font is needed.
  QPen pen(Qt::white, 6);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPainterPath hook;
  hook.moveTo(16.5, 18);
  hook.cubicTo(16.5, 8, 31.5, 8, 31.5, 18);
  hook.cubicTo(31.5, 24, 24, 23, 24, 30);
  p.drawPath(hook);
  Shape(p, Qt::white, Qt::white, 0);
  p.drawEllipse(QPointF(24, 37.5), 3.6, 3.6);
}
void ToolReload(QPainter& p) { RoundArrow(p, QPointF(24, 24), 15, kGreen, 7); }
void CheckList(QPainter& p, bool checked) {
  for (int i = 0; i < 3; ++i) {
    CheckBox(p, QRectF(4, 4 + i * 14, 11, 11), checked, 2);
    p.setPen(Pen(kOutline, 3));
    p.drawLine(QPointF(21, 9.5 + i * 14), QPointF(44 - (i % 2) * 8, 9.5 + i * 14));
  }
}
void ToolCheckAll(QPainter& p) { CheckList(p, true); }
void ToolUncheckAll(QPainter& p) { CheckList(p, false); }
void ToolRecover(QPainter& p) {
  // A file coming out of the disk into a folder.
  Folder(p, QRectF(14, 22, 32, 23), kFolder, kFolderDark, 2);
  Page(p, QRectF(3, 3, 18, 24), 1.6);
  TextLines(p, QRectF(6, 9, 11, 14), 3, 1.4);
  Arrow(p, QPointF(18, 14), QPointF(34, 32), kGreen, 6, 9);
}

struct ToolbarPicture {
  std::uint32_t command;
  DrawFn draw;
};

constexpr ToolbarPicture kToolbarPictures[] = {
    {res::kCmdOpenImage, ToolOpenImage},
    {res::kCmdQuickScan, ToolQuickScan},
    {res::kCmdPartitionScan, ToolPartitionScan},
    {res::kCmdScanFileType, ToolScanFileType},
    {res::kCmdCreateRegion, ToolCreateRegion},
    {res::kCmdExtractFreeSpace, ToolExtractFreeSpace},
    {res::kCmdOpenScanInfo, ToolOpenScanInfo},
    {res::kCmdSaveScanInfo, ToolSaveScanInfo},
    {res::kCmdNewVirtualRaid, ToolNewVirtualRaid},
    {res::kCmdLogicalVolumes, ToolLogicalVolumes},
    {res::kCmdStop, ToolStop},
    {res::kCmdHelp2, ToolHelp},
    {res::kCmdReload, ToolReload},
    {res::kCmdCheckAll, ToolCheckAll},
    {res::kCmdUncheckAll, ToolUncheckAll},
    {res::kCmdRecover, ToolRecover},
};

DrawFn ToolbarPictureOf(std::uint32_t command) {
  for (const ToolbarPicture& picture : kToolbarPictures) {
    if (picture.command == command) return picture.draw;
  }
  return nullptr;
}

QImage Render(DrawFn draw, qreal units, int size) {
  if (!draw || size <= 0) return {};
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / units, size / units);
  draw(p);
  p.end();
  return image;
}

QIcon IconOf(DrawFn draw, qreal units, std::initializer_list<int> sizes) {
  if (!draw) return {};
  QIcon icon;
  for (const int size : sizes) icon.addPixmap(QPixmap::fromImage(Render(draw, units, size)));
  return icon;
}

}  // namespace

QImage TreeImageAt(int index, int size) {
  if (index < 0 || index >= res::kTreeImageCount) return {};
  return Render(kTreePictures[static_cast<std::size_t>(index)], kTreeImageSize, size);
}

QImage ToolbarImageAt(std::uint32_t command, int size) {
  return Render(ToolbarPictureOf(command), kToolbarImageSize, size);
}

QIcon TreeImage(int index) {
  if (index < 0 || index >= res::kTreeImageCount) return {};
  return IconOf(kTreePictures[static_cast<std::size_t>(index)], kTreeImageSize, {16, 32});
}

std::vector<QIcon> TreeImages() {
  std::vector<QIcon> images;
  for (int i = 0; i < res::kTreeImageCount; ++i) images.push_back(TreeImage(i));
  return images;
}

QIcon ToolbarIcon(std::uint32_t command) {
  return IconOf(ToolbarPictureOf(command), kToolbarImageSize, {16, 24, 32, 48, 96});
}

QImage ScanMapCellImage(std::uint32_t bitmap) {
  struct Cell {
    std::uint32_t bitmap;
    QColor fill;
  };
  const Cell cells[] = {
      {346, QColor(236, 238, 241)},  // not scanned, or nothing found
      {343, kSky},
      {345, kGreen},                 // catalog nodes found
      {341, kOrange},
      {349, kRed},                   // being scanned
  };
  for (const Cell& cell : cells) {
    if (cell.bitmap != bitmap) continue;
    constexpr int size = kTreeImageSize;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    QPainter p(&image);
    p.fillRect(1, 1, size - 2, size - 2, kOutline);
    p.fillRect(2, 2, size - 4, size - 4, cell.fill);
    return image;
  }
  return {};
}

std::vector<QPixmap> ScanMapImages() {
  std::vector<QPixmap> images;
  for (const std::uint32_t bitmap : res::kBitmapScanMapCells)
    images.push_back(QPixmap::fromImage(ScanMapCellImage(bitmap)));
  return images;
}

}  // namespace mendora::lang
