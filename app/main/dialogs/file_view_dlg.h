// The preview of a found picture file (dialog 323): the file's first bytes decoded from memory
// with the format its extension names, or by their content when that fails, drawn at its own
// size on grey cross hatching, centred when smaller than the dialog and cut at the right and
// bottom when larger.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mendora::app {

// The picture formats of the preview, numbered as the decoders' identifiers are.
enum class PictureFormat : int {
  kUnknown = 0,
  kBmp = 1,
  kGif = 2,
  kJpg = 3,
  kPng = 4,
  kIco = 5,
  kTif = 6,
  kTga = 7,
  kPcx = 8,
  kWbmp = 9,
  kWmf = 10,
  kJp2 = 11,
  kJpc = 12,
  kPgx = 13,
  kPnm = 14,
  kRas = 15,
};

// The format an extension names: exact, case-sensitive; kUnknown for any other text.
PictureFormat FormatForExtension(const QString& extension);

// The extension the preview is given: the text after the first "." of the name, none without.
QString PreviewExtension(const QString& name);

// Decodes a picture held in memory. The hint is tried first, then the content decides; what
// Qt's readers cannot decode goes to ImageMagick, with the hint and then by the content's
// signature. A damaged or truncated picture gives what could be decoded of it; a null image
// when nothing could.
QImage DecodePicture(const std::uint8_t* data, std::size_t length, PictureFormat hint);

class CFileViewDlg : public QDialog {
  Q_OBJECT
 public:
  // extension: the text after the first "." of the file's name; bytes: the file's first bytes
  // (none when nothing could be read). The dialog owns them.
  CFileViewDlg(const QString& extension, std::optional<std::vector<std::uint8_t>> bytes,
               QWidget* parent = nullptr);

  const QString& extension() const { return extension_; }
  std::uint32_t length() const { return bytes_ ? static_cast<std::uint32_t>(bytes_->size()) : 0; }
  PictureFormat format() const { return format_; }
  // The decoded picture; null when the bytes could not be decoded (only the hatching shows).
  const QImage& image() const { return image_; }
  // Where the picture's top-left corner is drawn in the dialog.
  QPoint ImageOrigin() const;

  // The grey of the hatching.
  static QColor HatchColor() { return QColor(191, 191, 191); }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString extension_;
  std::optional<std::vector<std::uint8_t>> bytes_;
  PictureFormat format_ = PictureFormat::kUnknown;
  QImage image_;
};

}  // namespace mendora::app
