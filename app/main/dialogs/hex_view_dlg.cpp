/*
 * Shows a block of bytes in a hex control together with its length. The constructor builds the
 * controls but loads no data; opening the dialog does that in showEvent(), and the reload button
 * reaches the same LoadData() through OnCommand(). The control works on source_, which is set up
 * over buffer_, so all three belong to the dialog.
 */
#include "app/main/dialogs/hex_view_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "hfsplus/display_text.h"

namespace mendora::app {

// The length is cut to what the buffer holds: 4096 given with 512 bytes becomes 512. buffer_ is
// declared before length_ and so is filled first, which is why its size is read and not that of
// the moved parameter.
CHexViewDlg::CHexViewDlg(std::vector<std::uint8_t> buffer, std::uint64_t length, QWidget* parent)
    : QDialog(parent), buffer_(std::move(buffer)), length_(std::min<std::uint64_t>(length, buffer_.size())) {
  const DialogTexts texts(res::kDlgHexView);
  setWindowTitle(texts.Title("Hex view"));
  auto* layout = new QVBoxLayout(this);
  hex_ = NamedControl(new widgets::CHexEdit(this), res::kCtlHexEdit);
  layout->addWidget(hex_, 1);
  auto* row = new QHBoxLayout;
  lengthText_ = NamedControl(new QLabel(LengthText(), this), res::kCtlHexLength);
  row->addWidget(lengthText_, 1);
  auto* reload = NamedControl(new QPushButton(texts.Label(res::kCtlHexReload, "Back to the start"), this),
                              res::kCtlHexReload);
  // Dialog buttons are auto-default in Qt; switched off here and for Close, so that Enter presses
  // neither.
  reload->setAutoDefault(false);
  connect(reload, &QPushButton::clicked, this, [this] { OnCommand(res::kCtlHexReload); });
  row->addWidget(reload);
  auto* close = NamedControl(new QPushButton(texts.Label(res::kCtlCancel, "Close"), this), res::kCtlCancel);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(close);
  layout->addLayout(row);
  // Room for the three columns of 16 bytes a row and the scroll bar.
  const int width = hex_->RowWidth(kBytesPerRow) + 2 * hex_->charWidth() +
                    style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 40;
  resize(std::max(width, 600), 30 * hex_->lineHeight() + 80);
}

QString CHexViewDlg::LengthText() const {
  return QString::fromStdString(FormatSize(static_cast<std::int64_t>(length_)));
}

void CHexViewDlg::LoadData() {
  // The source is set again on each load, before the control gets its address.
  source_ = widgets::MemoryHexSource(buffer_.data(), static_cast<std::int64_t>(length_));
  hex_->Load(&source_, kBytesPerRow);
  hex_->viewport()->repaint();
}

void CHexViewDlg::OnCommand(std::uint32_t id) {
  if (id == res::kCtlHexReload) LoadData();
}

void CHexViewDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // shown again after being minimised: the view stays
  raise();
  LoadData();
  lengthText_->setText(LengthText());
}

}  // namespace mendora::app
