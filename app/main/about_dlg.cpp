#include "app/main/about_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/widgets/my_static_link.h"

namespace mendora::app {

namespace {
constexpr std::uint32_t kLinkControls[2] = {1099, 1101};
constexpr std::uint32_t kLinkStrings[2] = {res::kStrLink1, res::kStrLink2};
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  const lang::DialogTexts texts = lang::LanguagePack::Current().Dialog(res::kDlgAbout);
  setWindowTitle(texts.title);
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(QStringLiteral("<b>Mendora</b> %1").arg(QStringLiteral(MENDORA_VERSION)), this);
  layout->addWidget(name);
  for (const auto& [control, text] : texts.controls) {
    if (control == kLinkControls[0] || control == kLinkControls[1] || control == 1) continue;
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  for (int i = 0; i < 2; ++i) {
    const auto own = texts.controls.find(kLinkControls[i]);
    labels_[i] = new QLabel(own == texts.controls.end() ? QString() : own->second, this);
    labels_[i]->setMinimumHeight(labels_[i]->fontMetrics().height() + 4);
    layout->addWidget(labels_[i]);
    links_[i] = new CMyStaticLink(this);
    links_[i]->Attach(labels_[i]);
    const QString link = lang::Tr(kLinkStrings[i]);
    links_[i]->Set(link, link);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  setMinimumWidth(380);
}

}  // namespace mendora::app
