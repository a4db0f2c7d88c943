#include "app/language/help_file.h"

#include <QCoreApplication>
#include <QDir>

namespace mendora::lang {

QString HelpFilePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kHelpFileName));
}

}  // namespace mendora::lang
