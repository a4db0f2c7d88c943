// The program's HTML help, installed next to the executables and opened in the desktop's
// browser.
#pragma once

#include <QString>

namespace mendora::lang {

inline constexpr const char* kHelpFileName = "mendora-help.html";

// The directory of the running executable and the help file's name.
QString HelpFilePath();

}  // namespace mendora::lang
