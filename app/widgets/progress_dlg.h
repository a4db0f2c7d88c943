// The progress dialog of an operation: a bar from 0 to the total, a status text, a busy
// animation and Cancel, which sets the operation's cancel request. Modeless; one per tree,
// shown again for each operation.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace mendora::widgets {

class CPictureEx;

class CMyProgressDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CMyProgressDlg(QWidget* parent = nullptr);

  // Title, "<title>,please wait..." as the status text, the cancel request cleared, shown.
  void ShowFor(const QString& title);
  void SetRange(std::uint32_t total);        // 0..total, position 0
  void SetPosition(std::uint32_t position);  // kept within the range
  void Step();
  int Position() const;  // clamped to INT_MAX
  int Total() const;     // clamped to INT_MAX
  QString StatusText() const;

  const QProgressBar* bar() const { return bar_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The busy animation (image 351 of the language pack): plays while the dialog is shown;
  // empty when the pack has none.
  const CPictureEx* picture() const { return picture_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowBar();

  QProgressBar* bar_ = nullptr;
  QLabel* text_ = nullptr;
  CPictureEx* picture_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::uint32_t total_ = 0;
  std::uint32_t position_ = 0;
};

}  // namespace mendora::widgets
