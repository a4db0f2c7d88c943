#include "app/main/dialogs/file_view_dlg.h"

#include <Magick++.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <array>
#include <cstring>
#include <mutex>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"

namespace mendora::app {

namespace {

struct ExtensionFormat {
  const char* extension;
  PictureFormat format;
};

// In the order they are compared; the first match wins.
constexpr std::array<ExtensionFormat, 22> kExtensionFormats{{
    {"bmp", PictureFormat::kBmp},  {"jpg", PictureFormat::kJpg},  {"jpeg", PictureFormat::kJpg},
    {"gif", PictureFormat::kGif},  {"png", PictureFormat::kPng},  {"ico", PictureFormat::kIco},
    {"tiff", PictureFormat::kTif}, {"tif", PictureFormat::kTif},  {"tga", PictureFormat::kTga},
    {"pcx", PictureFormat::kPcx},  {"wbmp", PictureFormat::kWbmp}, {"wmf", PictureFormat::kWmf},
    {"emf", PictureFormat::kWmf},  {"jp2", PictureFormat::kJp2},  {"j2k", PictureFormat::kJp2},
    {"jpc", PictureFormat::kJpc},  {"j2c", PictureFormat::kJpc},  {"pgx", PictureFormat::kPgx},
    {"ras", PictureFormat::kRas},  {"pnm", PictureFormat::kPnm},  {"pgm", PictureFormat::kPnm},
    {"ppm", PictureFormat::kPnm},
}};

// The name Qt's image readers know a format by; null for the ones they cannot read.
const char* QtFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kBmp: return "bmp";
    case PictureFormat::kGif: return "gif";
    case PictureFormat::kJpg: return "jpeg";
    case PictureFormat::kPng: return "png";
    case PictureFormat::kIco: return "ico";
    case PictureFormat::kTif: return "tiff";
    case PictureFormat::kTga: return "tga";
    case PictureFormat::kWbmp: return "wbmp";
    case PictureFormat::kPnm: return "ppm";
    case PictureFormat::kUnknown:
    case PictureFormat::kPcx:
    case PictureFormat::kWmf:
    case PictureFormat::kJp2:
    case PictureFormat::kJpc:
    case PictureFormat::kPgx:
    case PictureFormat::kRas: return nullptr;
  }
  return nullptr;
}

// The name ImageMagick knows a format by, for the ones Qt cannot (always) read; null for the
// others.
const char* MagickFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kTga: return "TGA";  // Qt's reader takes only some of them
    case PictureFormat::kPcx: return "PCX";
    case PictureFormat::kWmf: return "WMF";
    case PictureFormat::kJp2: return "JP2";
    case PictureFormat::kJpc: return "J2K";
    case PictureFormat::kPgx: return "PGX";
    case PictureFormat::kRas: return "SUN";
    case PictureFormat::kUnknown:
    case PictureFormat::kBmp:
    case PictureFormat::kGif:
    case PictureFormat::kJpg:
    case PictureFormat::kPng:
    case PictureFormat::kIco:
    case PictureFormat::kTif:
    case PictureFormat::kWbmp:
    case PictureFormat::kPnm: return nullptr;
  }
  return nullptr;
}

bool StartsWith(const std::uint8_t* data, std::size_t length, std::initializer_list<std::uint8_t> magic) {
  return length >= magic.size() && std::memcmp(data, magic.begin(), magic.size()) == 0;
}

// Which of ImageMagick's formats the bytes' signature names. ImageMagick is given only these,
// by name: left to guess, it would hand other content (PostScript, SVG, text) to its helper
// programs.
PictureFormat MagickFormatOfContent(const std::uint8_t* data, std::size_t length) {
  if (StartsWith(data, length, {0x59, 0xA6, 0x6A, 0x95})) return PictureFormat::kRas;
  if (StartsWith(data, length, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20})) return PictureFormat::kJp2;
  if (StartsWith(data, length, {0xFF, 0x4F, 0xFF, 0x51})) return PictureFormat::kJpc;
  if (StartsWith(data, length, {0xD7, 0xCD, 0xC6, 0x9A}) || StartsWith(data, length, {0x01, 0x00, 0x09, 0x00}) ||
      StartsWith(data, length, {0x02, 0x00, 0x09, 0x00}))
    return PictureFormat::kWmf;
  if (StartsWith(data, length, {'P', 'G', ' '})) return PictureFormat::kPgx;
  // PCX: manufacturer 10, version 0 to 5, run-length encoding 0 or 1, 1 to 8 bits a plane.
  if (length >= 128 && data[0] == 0x0A && data[1] <= 5 && data[2] <= 1 && data[3] >= 1 && data[3] <= 8)
    return PictureFormat::kPcx;
  return PictureFormat::kUnknown;
}

QImage ReadWithQt(const QByteArray& bytes, const char* format) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format != nullptr ? QByteArray(format) : QByteArray());
  // With a format named, only that reader tries; without, the content chooses.
  reader.setDecideFormatFromContent(format == nullptr);
  return reader.read();
}

QImage ReadWithMagick(const std::uint8_t* data, std::size_t length, const char* format) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { Magick::InitializeMagick(nullptr); });
  Magick::Image image;
  image.quiet(true);  // warnings about damaged data do not end the read
  try {
    image.read(Magick::Blob(data, length), Magick::Geometry(), format);
  } catch (const Magick::Exception&) {
    // A partial picture throws after the part that was decoded is in the image.
  }
  try {
    if (!image.isValid() || image.columns() == 0 || image.rows() == 0) return {};
    QImage out(static_cast<int>(image.columns()), static_cast<int>(image.rows()), QImage::Format_ARGB32);
    if (out.isNull()) return {};
    // Format_ARGB32 holds each pixel as the bytes B, G, R, A.
    image.write(0, 0, image.columns(), image.rows(), "BGRA", Magick::CharPixel, out.bits());
    return out;
  } catch (const Magick::Exception&) {
    return {};
  }
}

}  // namespace

PictureFormat FormatForExtension(const QString& extension) {
  for (const ExtensionFormat& entry : kExtensionFormats)
    if (extension == QLatin1String(entry.extension)) return entry.format;
  return PictureFormat::kUnknown;
}

QImage DecodePicture(const std::uint8_t* data, std::size_t length, PictureFormat hint) {
  if (data == nullptr || length == 0) return {};
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
  QImage image;
  if (const char* name = QtFormatName(hint)) image = ReadWithQt(bytes, name);
  if (image.isNull()) image = ReadWithQt(bytes, nullptr);
  if (!image.isNull()) return image;
  if (const char* name = MagickFormatName(hint)) image = ReadWithMagick(data, length, name);
  if (image.isNull()) {
    const PictureFormat content = MagickFormatOfContent(data, length);
    if (content != hint && content != PictureFormat::kUnknown)
      image = ReadWithMagick(data, length, MagickFormatName(content));
  }
  return image;
}

CFileViewDlg::CFileViewDlg(const QString& extension, std::optional<std::vector<std::uint8_t>> bytes,
                           QWidget* parent)
    : QDialog(parent), extension_(extension), bytes_(std::move(bytes)) {
  setWindowTitle(lang::LanguagePack::Current().Dialog(res::kDlgFilePreview).title);
  setAttribute(Qt::WA_OpaquePaintEvent);
  format_ = FormatForExtension(extension_);
  // Decoded once, here; painting only draws the result.
  if (bytes_) image_ = DecodePicture(bytes_->data(), bytes_->size(), format_);
  resize(800, 600);
}

QPoint CFileViewDlg::ImageOrigin() const {
  const int x = image_.width() < width() ? (width() - image_.width()) / 2 : 0;
  const int y = image_.height() < height() ? (height() - image_.height()) / 2 : 0;
  return {x, y};
}

void CFileViewDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  raise();  // above every other window
  activateWindow();
}

void CFileViewDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.fillRect(rect(), QBrush(HatchColor(), Qt::DiagCrossPattern));
  if (!image_.isNull()) painter.drawImage(ImageOrigin(), image_);
}

void CFileViewDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  update();  // the picture moves with the centre: all of it is drawn again
}

QString PreviewExtension(const QString& name) {
  const qsizetype dot = name.indexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1);
}

}  // namespace mendora::app
