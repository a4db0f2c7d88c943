// The program's HTML help, one of the program's data files, opened in the desktop's browser.
#pragma once

#include <QString>

namespace mendora::lang {

inline constexpr const char* kHelpFileName = "mendora-help.html";

// The help file as DataFilePath finds it for the executable in programDir; where none is
// found, the name next to the executable.
QString HelpFilePath(const QString& programDir);

}  // namespace mendora::lang
