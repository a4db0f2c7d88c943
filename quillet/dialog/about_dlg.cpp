#include "quillet/dialog/about_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

#include "app/widgets/dialog_units.h"
#include "app/widgets/my_static_link.h"
#include "quillet/dialog/quillet_icon.h"

namespace mendora {

namespace {

struct AboutLink {
  int id;
  const char* text;    // at most 31 characters
  const char* target;  // empty: the text is opened
};

constexpr AboutLink kLinks[] = {
    {CAboutDlg::kIdFirstLink, "https://www.torvane.example/", ""},
    {CAboutDlg::kIdSecondLink, "www.torvane.example/quillet", "https://www.torvane.example/quillet/"},
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setFont(widgets::DialogFont());
  setWindowTitle(QStringLiteral("关于 Quillet"));

  auto* icon = new QLabel(this);
  icon->setPixmap(QuilletIcon().pixmap(32, 32));
  auto* name = new QLabel(QStringLiteral("Quillet %1").arg(QStringLiteral(MENDORA_VERSION)), this);
  name->setObjectName(QStringLiteral("productName"));
  auto* copyright = new QLabel(QStringLiteral("Copyright (C) Torvane"), this);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
  layout->addWidget(name, 0, 1);
  layout->addWidget(copyright, 1, 1);

  CMyStaticLink** links[] = {&firstLink_, &secondLink_};
  for (int i = 0; i < 2; ++i) {
    auto* label = new QLabel(QString::fromUtf8(kLinks[i].text), this);
    label->setProperty("controlId", kLinks[i].id);
    label->setObjectName(QStringLiteral("link%1").arg(kLinks[i].id));
    layout->addWidget(label, 2 + i, 1);
    *links[i] = new CMyStaticLink(this);
    (*links[i])->Attach(label);
    (*links[i])->Set(QString::fromUtf8(kLinks[i].text), QString::fromUtf8(kLinks[i].target));
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons, 4, 0, 1, 2);
}

}  // namespace mendora
