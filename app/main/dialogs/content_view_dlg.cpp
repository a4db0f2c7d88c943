#include "app/main/dialogs/content_view_dlg.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace mendora::app {

CContentViewDlg::CContentViewDlg(const QString& title, const QString& extension,
                                 std::optional<std::vector<std::uint8_t>> bytes, QWidget* parent)
    : QDialog(parent), extension_(extension), bytes_(std::move(bytes)) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel(SummaryText(), this);
  layout->addWidget(summary_);
  dump_ = new QPlainTextEdit(this);
  dump_->setReadOnly(true);
  dump_->setLineWrapMode(QPlainTextEdit::NoWrap);
  dump_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  if (bytes_) dump_->setPlainText(HexDump(bytes_->data(), std::min(bytes_->size(), kDumpBytes)));
  layout->addWidget(dump_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(640, 420);
}

QString CContentViewDlg::SummaryText() const {
  if (!bytes_) return QStringLiteral("The content could not be read");
  QString text = QStringLiteral("%1 bytes").arg(bytes_->size());
  if (!extension_.isEmpty()) text += QStringLiteral(", type %1").arg(extension_);
  return text;
}

QString CContentViewDlg::DumpText() const { return dump_->toPlainText(); }

QString CContentViewDlg::HexDump(const std::uint8_t* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  QString out;
  out.reserve(static_cast<qsizetype>((length / 16 + 1) * 78));
  for (std::size_t line = 0; line < length; line += 16) {
    out += QStringLiteral("%1  ").arg(line, 8, 16, QLatin1Char('0')).toUpper();
    QString text;
    for (std::size_t i = line; i < line + 16; ++i) {
      if (i < length) {
        out += QLatin1Char(kDigits[data[i] >> 4]);
        out += QLatin1Char(kDigits[data[i] & 0x0F]);
        out += QLatin1Char(' ');
        text += data[i] >= 0x20 && data[i] < 0x7F ? QLatin1Char(static_cast<char>(data[i])) : QLatin1Char('.');
      } else {
        out += QStringLiteral("   ");
      }
    }
    out += QLatin1Char(' ');
    out += text;
    out += QLatin1Char('\n');
  }
  return out;
}

QString PreviewExtension(const QString& name) {
  const qsizetype dot = name.indexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1);
}

}  // namespace mendora::app
