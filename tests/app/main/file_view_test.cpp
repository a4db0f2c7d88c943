// The file preview, offscreen: the extension's format, decoding by the hint and by the content
// (real pictures of the carving fixtures, and ImageMagick's own formats made from them at test
// time), damaged data, and where the dialog draws the picture on its hatching.
#include "app/main/dialogs/file_view_dlg.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "app/language/language_pack.h"

namespace mendora::app {

namespace {

QString CarvedFile(const QString& name) {
  return QDir(qEnvironmentVariable("MENDORA_FIXTURES")).filePath(QStringLiteral("carve/files/") + name);
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage Decode(const QByteArray& bytes, const QString& extension) {
  return DecodePicture(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                       FormatForExtension(extension));
}

// Pixels whose colours differ by more than tolerance in a channel; all of them for pictures of
// different sizes.
int DifferingPixels(const QImage& a, const QImage& b, int tolerance = 0) {
  if (a.size() != b.size()) return a.width() * a.height();
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance)
        ++differing;
    }
  }
  return differing;
}

std::optional<std::vector<std::uint8_t>> Buffer(const QByteArray& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

class FileViewTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QImage reference_;  // the small picture the ImageMagick formats are made from

  // ImageMagick's convert: the reference picture into another format.
  QString Converted(const QString& name) {
    const QString out = dir_.filePath(name);
    if (!QFile::exists(out)) {
      const int rc = QProcess::execute(QStringLiteral("convert"), {dir_.filePath(QStringLiteral("reference.png")), out});
      if (rc != 0) return {};
    }
    return out;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QString error;
    auto pack = lang::LanguagePack::Load(QStringLiteral(MENDORA_BIN_DIR "/") + lang::PackFileName(0), &error);
    QVERIFY2(pack, qPrintable(error));
    lang::LanguagePack::SetCurrent(std::move(*pack));
    // 80x60 of the carved photograph, opaque: the lossless formats must give it back exactly.
    const QString reference = dir_.filePath(QStringLiteral("reference.png"));
    QCOMPARE(QProcess::execute(QStringLiteral("convert"),
                               {CarvedFile(QStringLiteral("photo-jfif.jpg")), QStringLiteral("-resize"),
                                QStringLiteral("80x60!"), QStringLiteral("-type"), QStringLiteral("TrueColor"),
                                reference}),
             0);
    reference_ = QImage(reference).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(reference_.size(), QSize(80, 60));
  }

  void extensionToFormat_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("format");
    const struct {
      const char* name;
      const char* extension;
      PictureFormat format;
    } cases[] = {
        {"a.bmp", "bmp", PictureFormat::kBmp},    {"a.jpg", "jpg", PictureFormat::kJpg},
        {"a.jpeg", "jpeg", PictureFormat::kJpg},  {"a.gif", "gif", PictureFormat::kGif},
        {"a.png", "png", PictureFormat::kPng},    {"a.ico", "ico", PictureFormat::kIco},
        {"a.tiff", "tiff", PictureFormat::kTif},  {"a.tif", "tif", PictureFormat::kTif},
        {"a.tga", "tga", PictureFormat::kTga},    {"a.pcx", "pcx", PictureFormat::kPcx},
        {"a.wbmp", "wbmp", PictureFormat::kWbmp}, {"a.wmf", "wmf", PictureFormat::kWmf},
        {"a.emf", "emf", PictureFormat::kWmf},    {"a.jp2", "jp2", PictureFormat::kJp2},
        {"a.j2k", "j2k", PictureFormat::kJp2},    {"a.jpc", "jpc", PictureFormat::kJpc},
        {"a.j2c", "j2c", PictureFormat::kJpc},    {"a.pgx", "pgx", PictureFormat::kPgx},
        {"a.ras", "ras", PictureFormat::kRas},    {"a.pnm", "pnm", PictureFormat::kPnm},
        {"a.pgm", "pgm", PictureFormat::kPnm},    {"a.ppm", "ppm", PictureFormat::kPnm},
        // Exact comparison: capitals are not in the table.
        {"0.JPG", "JPG", PictureFormat::kUnknown}, {"a.Png", "Png", PictureFormat::kUnknown},
        // The text after the first dot.
        {"photo.2010.jpg", "2010.jpg", PictureFormat::kUnknown},
        {"README", "", PictureFormat::kUnknown},   {"a.dat", "dat", PictureFormat::kUnknown},
    };
    for (const auto& c : cases)
      QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromLatin1(c.extension) << int(c.format);
  }

  void extensionToFormat() {
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(int, format);
    QCOMPARE(PreviewExtension(name), extension);
    QCOMPARE(int(FormatForExtension(extension)), format);
  }

  // A wrong or missing hint falls back to the content; ImageMagick's formats decode with their
  // hint, and by their signature when the name says something else.
  void decodesByHintAndContent_data() {
    QTest::addColumn<QString>("file");  // carve/files/NAME, or a reference converted to NAME
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("exact");  // the reference's pixels come back unchanged
    QTest::newRow("jpeg named jpg") << "carve:photo-jfif.jpg" << "jpg" << false;
    QTest::newRow("jpeg named JPG") << "carve:photo-jfif.jpg" << "JPG" << false;
    QTest::newRow("jpeg named 2010.jpg") << "carve:photo-jfif.jpg" << "2010.jpg" << false;
    QTest::newRow("png named jpg") << "carve:debian.png" << "jpg" << false;
    QTest::newRow("png with no extension") << "carve:logo.png" << "" << false;
    QTest::newRow("pcx") << "reference.pcx" << "pcx" << true;
    QTest::newRow("pcx named dat") << "reference.pcx" << "dat" << true;
    QTest::newRow("sun raster") << "reference.ras" << "ras" << true;
    QTest::newRow("sun raster named pcx") << "reference.ras" << "pcx" << true;
    QTest::newRow("tga") << "reference.tga" << "tga" << true;
    QTest::newRow("tiff named TIF") << "reference.tif" << "TIF" << true;
    QTest::newRow("jpeg 2000") << "reference.jp2" << "jp2" << false;
    QTest::newRow("jpeg 2000 code stream named jp2") << "reference.j2k" << "jp2" << false;
  }

  void decodesByHintAndContent() {
    QFETCH(QString, file);
    QFETCH(QString, extension);
    QFETCH(bool, exact);
    const bool carved = file.startsWith(QStringLiteral("carve:"));
    const QString path = carved ? CarvedFile(file.mid(6)) : Converted(file);
    QVERIFY2(!path.isEmpty(), "convert failed");
    const QByteArray bytes = ReadAll(path);
    QVERIFY(!bytes.isEmpty());
    const QImage image = Decode(bytes, extension);
    QVERIFY(!image.isNull());
    if (carved) {
      QCOMPARE(image.size(), QImage(path).size());
      return;
    }
    QCOMPARE(image.size(), reference_.size());
    if (exact) QCOMPARE(DifferingPixels(image, reference_), 0);
  }

  // Cut-off pictures give what their decoder could make of them; bytes that are no picture give
  // nothing; none of it crashes.
  void damagedData() {
    // The first 2 MiB of the 2.7 MB baseline photograph, as the preview gets it: its top part.
    const QByteArray photo = ReadAll(CarvedFile(QStringLiteral("photo-exif.jpg")));
    const QImage whole = Decode(photo, QStringLiteral("jpg"));
    const QImage cutPhoto = Decode(photo.left(0x200000), QStringLiteral("jpg"));
    QCOMPARE(cutPhoto.size(), whole.size());
    QCOMPARE(DifferingPixels(cutPhoto.copy(0, 0, whole.width(), 64), whole.copy(0, 0, whole.width(), 64)), 0);
    // A progressive one cut in half: every pass so far, at the full size.
    const QByteArray progressive = ReadAll(CarvedFile(QStringLiteral("photo-jfif.jpg")));
    QCOMPARE(Decode(progressive.left(progressive.size() / 2), QStringLiteral("jpg")).size(), QSize(1280, 960));

    // ImageMagick's readers throw on a cut-off file and give back none of it: the hatching
    // shows, and nothing crashes.
    for (const char* name : {"reference.pcx", "reference.ras", "reference.tga", "reference.jp2"}) {
      const QByteArray file = ReadAll(Converted(QString::fromLatin1(name)));
      QVERIFY(!file.isEmpty());
      const QString extension = QString::fromLatin1(name).section(u'.', 1);
      for (const qsizetype length : {qsizetype(1), qsizetype(16), qsizetype(200), file.size() / 2})
        QVERIFY2(Decode(file.left(length), extension).isNull(), name);
    }

    QVERIFY(Decode(QByteArray(4096, 'x'), QStringLiteral("jpg")).isNull());
    QVERIFY(Decode(QByteArray(), QStringLiteral("png")).isNull());
    CFileViewDlg nothing(QStringLiteral("jpg"), std::nullopt);
    QVERIFY(nothing.image().isNull());
  }

  // A small picture is centred on the hatching; a large one starts at the top left and is cut
  // at the right and bottom. Undecodable data leaves only the hatching.
  void placesThePictureOnTheHatching() {
    const QByteArray small = ReadAll(dir_.filePath(QStringLiteral("reference.png")));
    CFileViewDlg dialog(QStringLiteral("png"), Buffer(small));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("File preview"));
    QCOMPARE(dialog.length(), std::uint32_t(small.size()));
    QCOMPARE(dialog.format(), PictureFormat::kPng);
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.ImageOrigin(), QPoint((300 - 80) / 2, (200 - 60) / 2));
    QImage shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixel(110 + 40, 70 + 30), reference_.pixel(40, 30));
    QCOMPARE(shot.pixel(110, 70), reference_.pixel(0, 0));
    // Outside the picture only white and the hatching's grey.
    QSet<QRgb> hatch;
    for (int x = 0; x < 100; ++x) hatch.insert(shot.pixel(x, 10));
    QCOMPARE(hatch, (QSet<QRgb>{qRgb(255, 255, 255), CFileViewDlg::HatchColor().rgb()}));

    dialog.resize(60, 40);  // smaller than the picture
    QTRY_COMPARE(dialog.ImageOrigin(), QPoint(0, 0));
    shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixel(0, 0), reference_.pixel(0, 0));
    QCOMPARE(shot.pixel(59, 39), reference_.pixel(59, 39));

    dialog.resize(100, 40);  // wider, but not as high
    QTRY_COMPARE(dialog.ImageOrigin(), QPoint(10, 0));

    CFileViewDlg garbage(QStringLiteral("jpg"), Buffer(QByteArray(512, '\x01')));
    garbage.resize(64, 64);
    QVERIFY(garbage.image().isNull());
    const QImage empty = garbage.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int x = 0; x < 64; ++x)
      QVERIFY(empty.pixel(x, x) == qRgb(255, 255, 255) || empty.pixel(x, x) == CFileViewDlg::HatchColor().rgb());
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::FileViewTest)
#include "file_view_test.moc"
