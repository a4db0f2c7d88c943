// The viewer of a found file's first bytes, for the hex view and the file preview: how many
// bytes were read and a plain hex dump of the first of them. The viewers that show the whole
// buffer as hex and as a picture take its place later.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace mendora::app {

class CContentViewDlg : public QDialog {
  Q_OBJECT
 public:
  // Bytes the dump shows at the most.
  static constexpr std::size_t kDumpBytes = 4096;

  // title: "Hex view" or "File preview"; extension: the preview's type hint (empty for the hex
  // view); bytes: none when nothing could be read. The dialog owns the buffer.
  CContentViewDlg(const QString& title, const QString& extension,
                  std::optional<std::vector<std::uint8_t>> bytes, QWidget* parent = nullptr);

  std::uint64_t length() const { return bytes_ ? bytes_->size() : 0; }
  const QString& extension() const { return extension_; }
  QString SummaryText() const;
  QString DumpText() const;

  // Lines of 16 bytes: offset, the bytes in hex, and the printable ones as text.
  static QString HexDump(const std::uint8_t* data, std::size_t length);

 private:
  QString extension_;
  std::optional<std::vector<std::uint8_t>> bytes_;
  QLabel* summary_ = nullptr;
  QPlainTextEdit* dump_ = nullptr;
};

// The extension the preview is given: the text after the first "." of the name, none without.
QString PreviewExtension(const QString& name);

}  // namespace mendora::app
