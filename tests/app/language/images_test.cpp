// The tree and toolbar images drawn by the program: every index and button has one, each
// differs from the others, draws on a transparent ground and keys no colour out.
#include "app/language/images.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QtTest>

#include <vector>

#include "app/language/resource_ids.h"

namespace mendora::lang {

namespace {

// Transparent and drawn pixels, and whether a magenta pixel (the colour a bitmap would key
// out) is among the drawn ones.
struct Coverage {
  int transparent = 0;
  int drawn = 0;
  bool magenta = false;
};

Coverage Cover(const QImage& image) {
  Coverage c;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QColor colour = argb.pixelColor(x, y);
      if (colour.alpha() == 0) {
        ++c.transparent;
        continue;
      }
      ++c.drawn;
      c.magenta |= colour.red() > 200 && colour.blue() > 200 && colour.green() < 80;
    }
  }
  return c;
}

void CheckPictures(const std::vector<QImage>& images, int size) {
  for (std::size_t i = 0; i < images.size(); ++i) {
    QCOMPARE(images[i].size(), QSize(size, size));
    const Coverage c = Cover(images[i]);
    QVERIFY2(c.drawn > size * size / 8 && c.transparent > 0, qPrintable(QString::number(i)));
    QVERIFY2(!c.magenta, qPrintable(QString::number(i)));
    for (std::size_t j = 0; j < i; ++j) {
      QVERIFY2(images[i] != images[j], qPrintable(QStringLiteral("%1 = %2").arg(i).arg(j)));
    }
  }
}

}  // namespace

class ImagesTest : public QObject {
  Q_OBJECT

 private slots:
  void treeImages() {
    const std::vector<QIcon> icons = TreeImages();
    QCOMPARE(int(icons.size()), res::kTreeImageCount);
    std::vector<QImage> images;
    for (const QIcon& icon : icons) {
      QVERIFY(!icon.isNull());
      images.push_back(icon.pixmap(kTreeImageSize, kTreeImageSize).toImage());
      QCOMPARE(images.back(), TreeImageAt(int(images.size() - 1), kTreeImageSize)
                                  .convertToFormat(images.back().format()));
    }
    CheckPictures(images, kTreeImageSize);
    QVERIFY(TreeImage(-1).isNull());
    QVERIFY(TreeImage(res::kTreeImageCount).isNull());
  }

  void toolbarImages() {
    std::vector<std::uint32_t> commands;
    std::vector<QImage> images;
    for (std::uint32_t command : res::kToolbarButtons) {
      const QIcon icon = ToolbarIcon(command);
      QVERIFY2(!icon.isNull(), qPrintable(QString::number(command)));
      QVERIFY(icon.availableSizes().contains(QSize(kToolbarImageSize, kToolbarImageSize)));
      if (std::find(commands.begin(), commands.end(), command) != commands.end()) continue;
      commands.push_back(command);
      images.push_back(icon.pixmap(kToolbarImageSize, kToolbarImageSize).toImage());
    }
    QCOMPARE(commands.size(), std::size_t(16));  // Stop shows in both groups
    CheckPictures(images, kToolbarImageSize);
    QVERIFY(ToolbarIcon(res::kCmdExit).isNull());
    QVERIFY(ToolbarImageAt(res::kCmdExit, 48).isNull());
  }
};

}  // namespace mendora::lang

QTEST_MAIN(mendora::lang::ImagesTest)
#include "images_test.moc"
