#include "app/widgets/progress_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/widgets/picture_ex.h"
#include "device/operation/operation.h"

namespace mendora::widgets {

namespace {

// A QProgressBar counts in int: totals above INT_MAX are shown halved.
int BarUnits(std::uint32_t value, std::uint32_t total) {
  return static_cast<int>(total > static_cast<std::uint32_t>(INT_MAX) ? value / 2 : value);
}

int Clamped(std::uint32_t value) {
  return static_cast<int>(std::min<std::uint32_t>(value, static_cast<std::uint32_t>(INT_MAX)));
}

}  // namespace

CMyProgressDlg::CMyProgressDlg(QWidget* parent) : QDialog(parent) {
  setModal(false);
  const lang::DialogTexts texts = lang::LanguagePack::Current().Dialog(res::kDlgProgress);
  setWindowTitle(texts.title);

  // One solid light grey under the dialog and every control; the status text has none of its
  // own.
  QPalette grey = palette();
  for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base}) {
    grey.setColor(role, QColor(225, 225, 225));
  }
  setPalette(grey);
  setAutoFillBackground(true);

  picture_ = new CPictureEx(this);
  picture_->LoadFromResource();
  text_ = new QLabel(this);
  text_->setAttribute(Qt::WA_TranslucentBackground);
  text_->setMinimumWidth(260);
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  ShowBar();
  const auto cancelText = texts.controls.find(res::kCtlProgressCancel);
  cancel_ = new QPushButton(
      cancelText != texts.controls.end() ? cancelText->second : QStringLiteral("Cancel"), this);
  cancel_->setAutoDefault(false);
  // Cancel asks the operation to stop; the operation closes the dialog when it has.
  connect(cancel_, &QPushButton::clicked, this, [] { g_cancelRequest.store(1); });

  auto* layout = new QGridLayout(this);
  layout->addWidget(picture_, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(text_, 0, 1, 1, 2);
  layout->addWidget(bar_, 1, 1, 1, 2);
  layout->addWidget(cancel_, 2, 2, Qt::AlignRight);
  layout->setColumnStretch(1, 1);
}

void CMyProgressDlg::ShowFor(const QString& title) {
  setWindowTitle(title);
  text_->setText(title + QStringLiteral(",please wait..."));
  g_cancelRequest.store(0);
  show();
  raise();
}

void CMyProgressDlg::SetRange(std::uint32_t total) {
  total_ = total;
  position_ = 0;
  ShowBar();
}

void CMyProgressDlg::SetPosition(std::uint32_t position) {
  position_ = std::min(position, total_);
  ShowBar();
}

void CMyProgressDlg::Step() {
  if (position_ < total_) ++position_;
  ShowBar();
}

void CMyProgressDlg::ShowBar() {
  // An empty range shows an empty bar (QProgressBar would show a busy bar for 0..0).
  bar_->setRange(0, std::max(BarUnits(total_, total_), 1));
  bar_->setValue(BarUnits(position_, total_));
}

int CMyProgressDlg::Position() const { return Clamped(position_); }

int CMyProgressDlg::Total() const { return Clamped(total_); }

QString CMyProgressDlg::StatusText() const { return text_->text(); }

void CMyProgressDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  picture_->Draw();  // nothing when the pack has no animation
}

void CMyProgressDlg::hideEvent(QHideEvent* event) {
  picture_->Stop();
  QDialog::hideEvent(event);
}

}  // namespace mendora::widgets
