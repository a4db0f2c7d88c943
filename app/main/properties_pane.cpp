#include "app/main/properties_pane.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/raid_form_dlg.h"
#include "app/main/dialogs/setting_dlg.h"
#include "app/main/main_frame.h"

namespace mendora::app {

namespace {

// A panel that names the dialog it stands for until that dialog is built.
QWidget* MakePanel(std::uint32_t dialogId, std::uint32_t captionId, QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  const QString title = lang::LanguagePack::Current().Dialog(dialogId).title;
  auto* label = new QLabel(title.isEmpty() ? lang::Tr(captionId) : title, panel);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  layout->addWidget(label);
  layout->addStretch(1);
  return panel;
}

}  // namespace

CPropertiesPane::CPropertiesPane(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (auto* frame = qobject_cast<CMainFrame*>(parent))
    raidForm_ = raidFormDlg_ = new CRaidFormDlg(*frame, this);
  else
    raidForm_ = MakePanel(res::kDlgRaidForm, res::kStrRaidFormCaption, this);
  settingsPanel_ = settingDlg_ = new CSettingDlg(qobject_cast<CMainFrame*>(parent), this);
  layout->addWidget(raidForm_);
  layout->addWidget(settingsPanel_);
  ShowRaidForm();
}

void CPropertiesPane::ShowRaidForm() {
  settingsPanel_->hide();
  raidForm_->show();
}

void CPropertiesPane::RaidMembersChanged() {
  if (raidFormDlg_ != nullptr) raidFormDlg_->MembersChanged();
}

void CPropertiesPane::ShowSettingsPanel() {
  raidForm_->hide();
  settingsPanel_->show();
}

}  // namespace mendora::app
