// What the device tree's operation dialogs share: the pack's title and labels of a dialog by
// its resource id (with the dialog's own wording where the pack holds none), controls named by
// their ids, the row of OK and Cancel buttons, and the file dialogs.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "app/language/language_pack.h"

class QBoxLayout;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

namespace mendora::app {

// The refusal of an empty output path.
inline constexpr const char* kNoPathText = "Please select correct path";

class DialogTexts {
 public:
  explicit DialogTexts(std::uint32_t dialog);

  QString Title(const char* fallback) const;
  QString Label(std::uint32_t control, const char* fallback) const;

 private:
  lang::DialogTexts texts_;
};

// Controls are named by their resource id, so that the tests find them.
template <typename Control>
Control* NamedControl(Control* control, std::uint32_t id) {
  control->setObjectName(QString::number(id));
  return control;
}

struct OkCancelButtons {
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;  // rejects the dialog
};

// The buttons at the bottom right of layout; what OK does is the dialog's.
OkCancelButtons AddOkCancel(QDialog& dialog, QBoxLayout& layout, const DialogTexts& texts,
                            std::uint32_t okId, std::uint32_t cancelId, const char* okText = "OK");

// A message box with an OK button, titled with the program's name.
void ShowMessage(QWidget* parent, const QString& text);

// Asks for files to open (one or several, which must exist) or one file to save (replacing an
// existing one only after asking). filters: "Name (*.ext)" entries separated by ";;"; a name
// typed without an extension gets defaultSuffix. Empty when the dialog is cancelled.
enum class FileDialogMode { OpenOne, OpenMany, Save };
QStringList AskForFiles(QWidget* parent, FileDialogMode mode, const QString& filters,
                        const QString& defaultSuffix, const QString& defaultName = {});

// The browse button of a path field: the save dialog, then the chosen path into edit and into
// *confirmed (the dialog has asked before replacing that file).
void BrowseSavePath(QWidget* parent, QLineEdit& edit, const QString& filters,
                    const QString& defaultSuffix, QString* confirmed);

}  // namespace mendora::app
