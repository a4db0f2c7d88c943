#include "app/main/splash_dlg.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "app/bridge/worker_thread.h"
#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"

namespace mendora::app {

namespace {
constexpr int kPollMilliseconds = 100;
}

CSplashDlg::CSplashDlg(DeviceList& devices, std::vector<UnopenedDisk>& unopened, QWidget* parent)
    : QDialog(parent, Qt::SplashScreen), devices_(devices), unopened_(unopened) {
  const lang::DialogTexts texts = lang::LanguagePack::Current().Dialog(res::kDlgSplash);
  setWindowTitle(texts.title);
  // A splash window has no frame of its own: the panel draws one.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  outer->addWidget(panel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(40, 28, 40, 28);
  auto* name = new QLabel(QStringLiteral("<h2>Mendora</h2>"), panel);
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  for (const auto& [control, text] : texts.controls) {
    auto* label = new QLabel(text, panel);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
  }
  setModal(true);
}

CSplashDlg::~CSplashDlg() {
  if (worker_.joinable()) worker_.join();
}

void CSplashDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (worker_.joinable() || done_.load()) return;
  timer_ = startTimer(kPollMilliseconds);
  worker_ = std::thread([this] {
    // A failed query is shown as the system reports it, while the enumeration waits.
    EnumerateDevices(
        devices_,
        [this](const std::string& message) {
          bridge::CallOnThreadOf(this, [&message] {
            QMessageBox::information(nullptr, QStringLiteral("Error"), QString::fromStdString(message));
          });
        },
        &unopened_);
    done_.store(true);
  });
}

void CSplashDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_ || !done_.load()) return;
  killTimer(timer_);
  timer_ = 0;
  worker_.join();
  accept();
}

void CSplashDlg::reject() {
  if (done_.load()) QDialog::reject();
}

}  // namespace mendora::app
