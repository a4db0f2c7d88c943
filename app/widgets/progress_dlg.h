// The progress dialog of an operation: a bar from 0 to the total, a status text, a busy
// picture and Cancel, which sets the operation's cancel request. Modeless; one per tree,
// shown again for each operation.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace mendora::widgets {

class CMyProgressDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CMyProgressDlg(QWidget* parent = nullptr);

  // Title, "<title>,please wait..." as the status text, the cancel request cleared, shown.
  void ShowFor(const QString& title);
  void SetRange(std::uint32_t total);  // 0..total, position 0
  void SetPosition(std::uint32_t position);
  void Step();
  int Position() const;
  int Total() const;
  QString StatusText() const;

 private:
  QProgressBar* bar_ = nullptr;
  QLabel* text_ = nullptr;
  QLabel* picture_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace mendora::widgets
