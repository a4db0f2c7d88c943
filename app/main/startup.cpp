#include "app/main/startup.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/language/data_files.h"
#include "app/language/language_pack.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/splash_dlg.h"
#include "app/widgets/output_wnd.h"

namespace mendora::app {

bool LoadLanguage(const QString& dir, QString* error) {
  const QString name = lang::PackFileName(lang::CurrentLanguageCode(dir));
  const QString path = lang::DataFilePath(dir, name);
  if (path.isEmpty()) {
    if (error != nullptr) {
      QStringList tried;
      for (const QString& folder : lang::DataDirectories(dir)) tried << folder + u'/' + name;
      *error = tried.join(QStringLiteral(" or ")) + QStringLiteral(": no such file");
    }
    return false;
  }
  QString why;
  std::optional<lang::LanguagePack> pack = lang::LanguagePack::Load(path, &why);
  if (!pack) {
    if (error != nullptr) *error = path + QStringLiteral(": ") + why;
    return false;
  }
  lang::LanguagePack::SetCurrent(std::move(*pack));
  lang::InstallCoreTexts(lang::LanguagePack::Current());
  return true;
}

std::unique_ptr<CMainFrame> StartMendora(const QString& dir, const QStringList& imagePaths,
                                         QString* error) {
  if (!LoadLanguage(dir, error)) return nullptr;

  DeviceList devices;
  std::vector<UnopenedDisk> unopened;
  {
    CSplashDlg splash(devices, unopened);
    splash.exec();
  }

  auto frame = std::make_unique<CMainFrame>(std::move(devices));
  frame->show();
  // A disk left out is named, so that a user who misses one knows why.
  for (const UnopenedDisk& disk : unopened)
    frame->output()->AddRecord(kLogWarning, QStringLiteral("warning"),
                               QStringLiteral("Cannot open %1: %2")
                                   .arg(QString::fromStdString(disk.path),
                                        QString::fromLocal8Bit(std::strerror(disk.error))));
  if (!imagePaths.isEmpty()) {
    std::vector<QString> paths(imagePaths.begin(), imagePaths.end());
    frame->DeviceWindow()->tree()->OpenImages(paths);
  }
  return frame;
}

}  // namespace mendora::app
