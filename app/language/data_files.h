// Where the desktop programs find the files they read at run time (the language packs, the help,
// the busy animation): next to the executable, as in the build tree, then in the data folder
// of an installed copy, ../share/mendora from the executable's folder.
#pragma once

#include <QString>
#include <QStringList>

namespace mendora::lang {

// The folders searched for programDir's data files, in order.
QStringList DataDirectories(const QString& programDir);
// The first of DataDirectories(programDir) that holds a file of this name, joined with it;
// empty when none does.
QString DataFilePath(const QString& programDir, const QString& name);

}  // namespace mendora::lang
