// A hyperlink label: attached to an existing QLabel, it paints the label's text underlined
// (blue, red while the pointer is over it) and opens the link target when clicked.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QLabel>

namespace mendora {

class CMyStaticLink : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxLabelText = 31;
  static constexpr int kMaxLinkTarget = 1023;

  explicit CMyStaticLink(QObject* parent = nullptr);
  ~CMyStaticLink() override;

  // Fails when window is null or a window is already attached.
  bool Attach(QLabel* window);
  // Fails, changing nothing, when labelText has more than 31 characters or linkTarget more
  // than 1023; otherwise stores both and repaints the label.
  bool Set(const QString& labelText, const QString& linkTarget);
  // Gives the label back its own behaviour and clears every field; also done when the label
  // is destroyed.
  void Detach();

  QLabel* window() const { return window_; }
  bool hovered() const { return hover_; }
  const QFont& font() const { return font_; }
  // The label text, or when that is empty the label's own text cut to 31 characters.
  QString ShownText() const;
  // The address a click opens: the link target, or the shown text when the target is empty.
  QString OpenedTarget() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Paint();
  void Repaint();

  QPointer<QLabel> window_;
  QFont font_;
  bool hover_ = false;
  bool hadMouseTracking_ = false;
  QString labelText_;
  QString linkTarget_;
};

}  // namespace mendora
