#include "app/language/data_files.h"

#include <QDir>
#include <QFileInfo>

namespace mendora::lang {

QStringList DataDirectories(const QString& programDir) {
  const QDir dir(programDir);
  return {QDir::cleanPath(dir.absolutePath()),
          QDir::cleanPath(dir.absoluteFilePath(QStringLiteral(MENDORA_DATA_FROM_BIN)))};
}

QString DataFilePath(const QString& programDir, const QString& name) {
  for (const QString& dir : DataDirectories(programDir)) {
    const QString path = QDir(dir).filePath(name);
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

}  // namespace mendora::lang
