#include "app/main/dialogs/dialog_support.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace mendora::app {

DialogTexts::DialogTexts(std::uint32_t dialog)
    : texts_(lang::LanguagePack::Current().Dialog(dialog)) {}

QString DialogTexts::Title(const char* fallback) const {
  return texts_.title.isEmpty() ? QString::fromUtf8(fallback) : texts_.title;
}

QString DialogTexts::Label(std::uint32_t control, const char* fallback) const {
  const auto found = texts_.controls.find(control);
  return found == texts_.controls.end() || found->second.isEmpty() ? QString::fromUtf8(fallback)
                                                                   : found->second;
}

OkCancelButtons AddOkCancel(QDialog& dialog, QBoxLayout& layout, const DialogTexts& texts,
                            std::uint32_t okId, std::uint32_t cancelId, const char* okText) {
  OkCancelButtons buttons;
  buttons.ok = NamedControl(new QPushButton(texts.Label(okId, okText), &dialog), okId);
  buttons.cancel =
      NamedControl(new QPushButton(texts.Label(cancelId, "Cancel"), &dialog), cancelId);
  buttons.ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(buttons.ok);
  row->addWidget(buttons.cancel);
  layout.addLayout(row);
  QObject::connect(buttons.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return buttons;
}

void ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Mendora"), text, QMessageBox::Ok, parent);
  box.exec();
}

QStringList AskForFiles(QWidget* parent, FileDialogMode mode, const QString& filters,
                        const QString& defaultSuffix, const QString& defaultName) {
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode == FileDialogMode::Save ? QFileDialog::AcceptSave
                                                    : QFileDialog::AcceptOpen);
  dialog.setFileMode(mode == FileDialogMode::OpenMany  ? QFileDialog::ExistingFiles
                     : mode == FileDialogMode::OpenOne ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
  dialog.setNameFilters(filters.split(QStringLiteral(";;")));
  dialog.setDefaultSuffix(defaultSuffix);
  if (!defaultName.isEmpty()) dialog.selectFile(defaultName);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void BrowseSavePath(QWidget* parent, QLineEdit& edit, const QString& filters,
                    const QString& defaultSuffix, QString* confirmed) {
  const QStringList chosen = AskForFiles(parent, FileDialogMode::Save, filters, defaultSuffix);
  if (chosen.isEmpty()) return;
  *confirmed = chosen.front();
  edit.setText(*confirmed);
}

}  // namespace mendora::app
