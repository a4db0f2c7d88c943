// The About box of Quillet: icon, product name and version, two hyperlink labels.
#pragma once

#include <QDialog>

namespace mendora {

class CMyStaticLink;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // Control ids of the two hyperlink labels, kept as their "controlId" property.
  enum ControlId { kIdFirstLink = 1004, kIdSecondLink = 1005 };

  explicit CAboutDlg(QWidget* parent = nullptr);

  CMyStaticLink* firstLink() const { return firstLink_; }
  CMyStaticLink* secondLink() const { return secondLink_; }

 private:
  CMyStaticLink* firstLink_ = nullptr;
  CMyStaticLink* secondLink_ = nullptr;
};

}  // namespace mendora
