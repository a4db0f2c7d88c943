// mendora-icons: writes the desktop programs' icons, drawn by the programs' own image code, as
// the PNG files of the icon theme: DIR/NxN/apps/mendora.png and mendora-quillet.png.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

#include "app/language/images.h"
#include "app/language/resource_ids.h"
#include "quillet/dialog/quillet_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mendora-icons DIR\n");
    return 2;
  }
  const QDir top(QString::fromLocal8Bit(argv[1]));
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString apps = QStringLiteral("%1x%1/apps").arg(size);
    if (!top.mkpath(apps)) {
      std::fprintf(stderr, "mendora-icons: cannot create %s\n", qPrintable(top.filePath(apps)));
      return 1;
    }
    const struct {
      const char* name;
      QImage image;
    } icons[] = {
        {"mendora.png", mendora::lang::ToolbarImageAt(mendora::res::kCmdQuickScan, size)},
        {"mendora-quillet.png", mendora::QuilletIconImage(size)},
    };
    for (const auto& icon : icons) {
      const QString path = QDir(top.filePath(apps)).filePath(QString::fromLatin1(icon.name));
      if (icon.image.isNull() || !icon.image.save(path, "PNG")) {
        std::fprintf(stderr, "mendora-icons: cannot write %s\n", qPrintable(path));
        return 1;
      }
    }
  }
  return 0;
}
