// mendora: the desktop workbench. Arguments name image files to open as media at start.
#include <QApplication>
#include <QStringList>

#include <cstdio>

#include "app/main/main_frame.h"
#include "app/main/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Mendora"));
  QApplication::setDesktopFileName(QStringLiteral("Mendora.AppID.NoVersion"));
  QStringList images = QApplication::arguments();
  images.removeFirst();

  QString error;
  const auto frame =
      mendora::app::StartMendora(QCoreApplication::applicationDirPath(), images, &error);
  if (!frame) {
    // No pack, so no texts and no window: the reason goes to the terminal.
    std::fprintf(stderr, "mendora: cannot load the language pack %s\n", qPrintable(error));
    return 1;
  }
  return QApplication::exec();
}
