#include "app/widgets/my_static_link.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace mendora {

CMyStaticLink::CMyStaticLink(QObject* parent) : QObject(parent) {}

CMyStaticLink::~CMyStaticLink() { Detach(); }

bool CMyStaticLink::Attach(QLabel* window) {
  if (window == nullptr || window_ != nullptr) return false;
  window_ = window;
  hadMouseTracking_ = window->hasMouseTracking();
  window->setMouseTracking(true);
  window->setCursor(Qt::PointingHandCursor);
  window->installEventFilter(this);
  connect(window, &QObject::destroyed, this, [this] {
    window_ = nullptr;  // the label is going: nothing of it is touched any more
    Detach();
  });
  const QWidget* parent = window->parentWidget();
  font_ = parent != nullptr ? parent->font() : window->font();
  font_.setUnderline(true);
  return true;
}

bool CMyStaticLink::Set(const QString& labelText, const QString& linkTarget) {
  if (labelText.size() > kMaxLabelText || linkTarget.size() > kMaxLinkTarget) return false;
  labelText_ = labelText;
  linkTarget_ = linkTarget;
  Repaint();
  return true;
}

void CMyStaticLink::Detach() {
  if (window_ != nullptr) {
    window_->removeEventFilter(this);
    disconnect(window_, nullptr, this, nullptr);
    window_->setMouseTracking(hadMouseTracking_);
    window_->unsetCursor();
    if (hover_ && QWidget::mouseGrabber() == window_) window_->releaseMouse();
    window_->update();
  }
  window_ = nullptr;
  font_ = QFont();
  hover_ = false;
  hadMouseTracking_ = false;
  labelText_.clear();
  linkTarget_.clear();
}

QString CMyStaticLink::ShownText() const {
  if (!labelText_.isEmpty()) return labelText_;
  return window_ != nullptr ? window_->text().left(kMaxLabelText) : QString();
}

QString CMyStaticLink::OpenedTarget() const {
  return linkTarget_.isEmpty() ? ShownText() : linkTarget_;
}

void CMyStaticLink::Repaint() {
  if (window_ == nullptr) return;
  if (QWidget* parent = window_->parentWidget()) {
    parent->update(window_->geometry());
  } else {
    window_->update();
  }
}

void CMyStaticLink::Paint() {
  QPainter painter(window_);
  painter.setFont(font_);
  painter.setPen(hover_ ? QColor(255, 0, 0) : QColor(0, 0, 255));
  painter.drawText(window_->rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   ShownText());
}

bool CMyStaticLink::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Paint:
      Paint();
      return true;
    case QEvent::MouseMove: {
      const auto* move = static_cast<QMouseEvent*>(event);
      if (!hover_) {
        window_->grabMouse();
        hover_ = true;
        window_->update();
      } else if (!window_->rect().contains(move->position().toPoint())) {
        hover_ = false;
        window_->releaseMouse();
        window_->update();
      }
      return true;
    }
    case QEvent::UngrabMouse:
      if (hover_) {
        hover_ = false;
        window_->update();
      }
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      return true;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QDesktopServices::openUrl(QUrl::fromUserInput(OpenedTarget()));
      }
      return true;
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace mendora
