// The start of the desktop program: the language pack chosen by the setting file next to the
// program, the splash screen that enumerates the disks, the main window with the device window,
// and the image files named on the command line opened as media.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace mendora::app {

class CMainFrame;

// Loads the pack that the language code in force (lang::CurrentLanguageCode: the user's setting
// file, else dir/"mvcrp.dll") chooses, from the data folders of
// the program in dir (lang::DataFilePath), and makes it the running pack. False when the pack
// is missing or is not a pack; *error then names the file and why.
bool LoadLanguage(const QString& dir, QString* error);

// Everything the program does before its event loop: LoadLanguage from dir, the splash while
// the disks are enumerated, the main window shown with the device window, then imagePaths
// opened as the Open image command opens them. Null (and *error set) when the pack cannot be
// loaded: then no window has been shown.
std::unique_ptr<CMainFrame> StartMendora(const QString& dir, const QStringList& imagePaths,
                                         QString* error);

}  // namespace mendora::app
