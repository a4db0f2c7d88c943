// The About box: the program's name and version and two hyperlink labels.
#pragma once

#include <QDialog>

class QLabel;

namespace mendora {
class CMyStaticLink;
}

namespace mendora::app {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // The labels of controls 1099 and 1101 and their hyperlinks.
  QLabel* linkLabel(int index) const { return labels_[index]; }
  CMyStaticLink* link(int index) const { return links_[index]; }

 private:
  QLabel* labels_[2] = {nullptr, nullptr};
  CMyStaticLink* links_[2] = {nullptr, nullptr};
};

}  // namespace mendora::app
