// Quillet: gives Office documents in a chosen folder tree the extension of their type.
#include <QApplication>

#include "quillet/dialog/quillet_dlg.h"
#include "quillet/dialog/quillet_icon.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillet"));
  QApplication::setWindowIcon(mendora::QuilletIcon());
  mendora::CQuilletDlg dialog;
  dialog.exec();
  return 0;
}
