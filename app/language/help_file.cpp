#include "app/language/help_file.h"

#include <QDir>

#include "app/language/data_files.h"

namespace mendora::lang {

QString HelpFilePath(const QString& programDir) {
  const QString name = QString::fromLatin1(kHelpFileName);
  const QString found = DataFilePath(programDir, name);
  return found.isEmpty() ? QDir(programDir).filePath(name) : found;
}

}  // namespace mendora::lang
