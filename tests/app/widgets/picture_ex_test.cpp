// The animated picture, offscreen, on GIFs made by ImageMagick at test time: the block walk
// and the frames split from it (delays, disposal methods, rectangles), the canvas frame by frame
// while it plays, still pictures, cut-off data, and stopping.
#include "app/widgets/picture_ex.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace mendora::widgets {

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kBackground = qRgb(100, 100, 100);

QPalette TestPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Button, QColor(kBackground));
  return palette;
}

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

}  // namespace

class PictureExTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QByteArray animated_;

  QByteArray Convert(const QStringList& arguments, const QString& name) {
    const QString out = dir_.filePath(name);
    if (QProcess::execute(QStringLiteral("convert"), arguments + QStringList{out}) != 0) return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Four frames on a 40x30 screen: red all over (kept), lime 10x10 at 20,10 (restored to what
    // was under it), blue 10x10 at 5,5 (cleared to the background), yellow 6x6 at 30,0; a
    // comment and the loop extension stand between the first control extension and its image.
    animated_ = Convert(
        {"-comment", "made for the test", "-delay", "0", "-dispose", "None", "-size", "40x30", "xc:red",
         "-delay", "3", "-dispose", "Previous", "(", "-size", "10x10", "xc:lime", "-repage", "40x30+20+10", ")",
         "-delay", "25", "-dispose", "Background", "(", "-size", "10x10", "xc:blue", "-repage", "40x30+5+5", ")",
         "-delay", "5", "-dispose", "None", "(", "-size", "6x6", "xc:yellow", "-repage", "40x30+30+0", ")",
         "-loop", "0"},
        QStringLiteral("animated.gif"));
    QVERIFY(animated_.startsWith("GIF89a"));
  }

  void walksTheBlocksAndSplitsTheFrames() {
    const std::vector<GifGraphicBlock> blocks = GifGraphicBlocks(animated_);
    QCOMPARE(blocks.size(), std::size_t(4));
    for (const GifGraphicBlock& block : blocks) {
      QCOMPARE(block.offset, block.control);
      QCOMPARE(animated_.mid(qsizetype(block.control), 2), QByteArray("\x21\xF9"));
      QCOMPARE(animated_.at(qsizetype(block.descriptor)), '\x2C');
      QVERIFY(block.descriptor > block.control);
    }
    QCOMPARE(animated_.at(qsizetype(blocks.back().offset + blocks.back().length)), '\x3B');  // the trailer

    CPictureEx picture;
    picture.setPalette(TestPalette());
    QVERIFY(picture.Load(animated_));
    QVERIFY(picture.IsGif());
    QCOMPARE(picture.PictureSize(), QSize(40, 30));
    QCOMPARE(picture.size(), QSize(40, 30));
    QList<QList<int>> seen;
    for (const CPictureEx::Frame& frame : picture.Frames()) {
      seen << QList<int>{frame.left, frame.top, frame.width, frame.height, frame.delay, frame.disposal,
                         CPictureEx::FrameMilliseconds(frame.delay)};
      QCOMPARE(frame.picture.size(), QSize(frame.width, frame.height));
    }
    QCOMPARE(seen, (QList<QList<int>>{{0, 0, 40, 30, 0, 1, 100},
                                      {20, 10, 10, 10, 3, 3, 100},
                                      {5, 5, 10, 10, 25, 2, 250},
                                      {30, 0, 6, 6, 5, 1, 50}}));
    QCOMPARE(At(picture.Frames()[1].picture, 9, 9), kLime);
    QCOMPARE(At(picture.Frames()[3].picture, 0, 0), kYellow);
    // Before drawing: the canvas holds the fill colour only.
    QCOMPARE(At(picture.Canvas(), 0, 0), qRgb(255, 255, 255));
    QCOMPARE(picture.BackgroundColor().rgb(), kBackground);
  }

  // The canvas as each frame is shown, its disposal applied before the next one, the whole
  // canvas cleared at the start of the next loop, and each frame shown for its delay.
  void playsWithDelaysAndDisposal() {
    CPictureEx picture;
    picture.setPalette(TestPalette());
    QVERIFY(picture.Load(animated_));
    QList<QImage> canvases;
    QList<qint64> shownAt;
    QElapsedTimer clock;
    connect(&picture, &CPictureEx::FrameShown, this, [&](int index) {
      QCOMPARE(index, canvases.size() % 4);
      canvases << picture.Canvas();
      shownAt << clock.elapsed();
    });
    picture.show();
    clock.start();
    QVERIFY(picture.Draw());
    QVERIFY(picture.IsPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(canvases.size() >= 6, 5000);
    picture.Stop();
    QVERIFY(!picture.IsPlaying());

    QCOMPARE(At(canvases[0], 25, 15), kRed);
    QCOMPARE(At(canvases[1], 25, 15), kLime);
    QCOMPARE(At(canvases[1], 10, 10), kRed);
    QCOMPARE(At(canvases[2], 25, 15), kRed);  // what was under the lime frame came back
    QCOMPARE(At(canvases[2], 10, 10), kBlue);
    QCOMPARE(At(canvases[3], 10, 10), kBackground);  // the blue frame was cleared
    QCOMPARE(At(canvases[3], 32, 2), kYellow);
    QCOMPARE(At(canvases[3], 25, 15), kRed);
    QCOMPARE(At(canvases[4], 32, 2), kRed);  // a new loop starts from a clear canvas
    QCOMPARE(At(canvases[4], 10, 10), kRed);
    QCOMPARE(canvases[5], canvases[1]);
    // Timers never fire early: each gap is at least the frame's time.
    const int wanted[] = {100, 100, 250, 50, 100};
    for (int i = 0; i < 5; ++i)
      QVERIFY2(shownAt[i + 1] - shownAt[i] >= wanted[i] - 1,
               qPrintable(QStringLiteral("frame %1 shown for %2 ms").arg(i).arg(shownAt[i + 1] - shownAt[i])));

    // Stopped, the canvas stays; the window shows it.
    const int frames = canvases.size();
    QTest::qWait(300);
    QCOMPARE(canvases.size(), frames);
    QCOMPARE(At(picture.grab().toImage(), 25, 15), At(picture.Canvas(), 25, 15));
  }

  void stillPictures() {
    // A GIF of one image and a bitmap: drawn once, no animation.
    const QByteArray single = Convert({"-size", "8x6", "xc:blue"}, QStringLiteral("single.gif"));
    const QByteArray bitmap = Convert({"-size", "7x5", "xc:lime"}, QStringLiteral("still.bmp"));
    for (const auto& [data, size, colour] : {std::tuple{single, QSize(8, 6), kBlue}, std::tuple{bitmap, QSize(7, 5), kLime}}) {
      CPictureEx picture;
      QVERIFY(picture.Load(data));
      QCOMPARE(picture.IsGif(), data.startsWith("GIF"));
      QVERIFY(picture.Frames().empty());
      QCOMPARE(picture.PictureSize(), size);
      QVERIFY(picture.Draw());
      QVERIFY(!picture.IsPlaying());
      QCOMPARE(At(picture.Canvas(), size.width() - 1, size.height() - 1), colour);
    }
  }

  // Data cut off in the last frame keeps the frames before it; data that is no picture loads
  // nothing and leaves the control empty.
  void damagedData() {
    CPictureEx picture;
    QVERIFY(picture.Load(animated_.left(animated_.size() - 6)));
    QCOMPARE(picture.Frames().size(), std::size_t(3));
    QVERIFY(picture.Draw());
    QVERIFY(picture.IsPlaying());

    QVERIFY(!picture.Load(animated_.left(13)));
    QVERIFY(!picture.IsPrepared());
    QVERIFY(!picture.IsPlaying());
    QVERIFY(!picture.Draw());
    QVERIFY(!picture.Load(QByteArray("not a picture at all")));
    QVERIFY(!picture.Load(QByteArray()));
    QVERIFY(GifGraphicBlocks(QByteArray("GIF89a")).empty());
    // Every length of the GIF walks safely.
    for (qsizetype length = 0; length < animated_.size(); ++length)
      QVERIFY(GifGraphicBlocks(animated_.left(length)).size() <= 4);
  }

  // Destroyed while it plays, or loaded again: the animation stops with it.
  void stopsOnDestructionAndReload() {
    auto* picture = new CPictureEx;
    QVERIFY(picture->Load(animated_));
    QVERIFY(picture->Draw());
    QSignalSpy shown(picture, &CPictureEx::FrameShown);
    QVERIFY(shown.wait(1000));
    QVERIFY(picture->Load(animated_));
    QVERIFY(!picture->IsPlaying());
    QCOMPARE(picture->CurrentFrame(), 0);
    QVERIFY(picture->Draw());
    delete picture;
    QTest::qWait(300);  // no timer of the deleted control fires
  }
};

}  // namespace mendora::widgets

QTEST_MAIN(mendora::widgets::PictureExTest)
#include "picture_ex_test.moc"
