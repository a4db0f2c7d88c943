#include "app/main/dialogs/file_type_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <string_view>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/dialog_support.h"
#include "app/widgets/muti_tree_ctrl.h"

namespace mendora::app {

namespace {

constexpr int kTypeRole = Qt::UserRole + 1;  // the type number of a type item

struct TypeGroup {
  std::uint32_t title;
  std::initializer_list<FileTypeId> types;
};

// Every type of the table, in one group each: the first table's types first, in their order.
const TypeGroup kGroups[] = {
    {res::kStrFileTypeGroup0,
     {FileTypeId::Jpg, FileTypeId::Png, FileTypeId::Gif, FileTypeId::Bmp, FileTypeId::Tif,
      FileTypeId::Psd, FileTypeId::JpgAny, FileTypeId::Webp, FileTypeId::Xcf, FileTypeId::BmpAny}},
    {res::kStrFileTypeGroup0 + 1,
     {FileTypeId::Mov, FileTypeId::Rm, FileTypeId::Avi, FileTypeId::Mpg, FileTypeId::Swf,
      FileTypeId::Rmvb, FileTypeId::Asf, FileTypeId::Mts, FileTypeId::Mp4, FileTypeId::Mp4Any,
      FileTypeId::Mpeg}},
    {res::kStrFileTypeGroup0 + 2,
     {FileTypeId::Wav, FileTypeId::Wma, FileTypeId::ThreeGp, FileTypeId::Mp3, FileTypeId::Ogg,
      FileTypeId::Flac, FileTypeId::Aiff}},
    {res::kStrFileTypeGroup0 + 3,
     {FileTypeId::DocXlsPpt, FileTypeId::DocxXlsxPptx, FileTypeId::Mdb, FileTypeId::Rtf,
      FileTypeId::Pdf, FileTypeId::Rar, FileTypeId::Zip, FileTypeId::Iso, FileTypeId::Xml,
      FileTypeId::Lnk, FileTypeId::Chm, FileTypeId::PdfAny, FileTypeId::Docx, FileTypeId::Xlsx,
      FileTypeId::Pptx, FileTypeId::Odt, FileTypeId::Ods, FileTypeId::Odp, FileTypeId::Epub,
      FileTypeId::ZipAny, FileTypeId::SevenZip, FileTypeId::Sqlite, FileTypeId::Bplist, FileTypeId::Gzip}},
};

}  // namespace

CFileTypeDlg::CFileTypeDlg(QWidget* parent) : QDialog(parent) {
  const DialogTexts texts(res::kDlgFileTypes);
  setWindowTitle(texts.Title("File types"));
  auto* layout = new QVBoxLayout(this);
  tree_ = new CMutiTreeCtrl(this);
  tree_->SetStateImages(CMutiTreeCtrl::CheckStateImages(*tree_));
  for (const TypeGroup& group : kGroups) {
    auto* groupItem = new QTreeWidgetItem(tree_, QStringList{lang::Tr(group.title)});
    groupItem->setData(0, kTypeRole, -1);
    for (FileTypeId id : group.types) {
      const std::string_view name = FileTypeName(static_cast<std::uint32_t>(id));
      auto* item = new QTreeWidgetItem(
          groupItem,
          QStringList{QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))});
      item->setData(0, kTypeRole, static_cast<int>(id));
    }
  }
  tree_->expandAll();
  tree_->setMinimumSize(280, 420);
  layout->addWidget(tree_);
  auto* commands = new QHBoxLayout;
  auto* all =
      NamedControl(new QPushButton(texts.Label(res::kCtlFileTypesSelectAll, "Select all"), this),
                   res::kCtlFileTypesSelectAll);
  auto* none =
      NamedControl(new QPushButton(texts.Label(res::kCtlFileTypesClearAll, "Clear all"), this),
                   res::kCtlFileTypesClearAll);
  commands->addWidget(all);
  commands->addWidget(none);
  commands->addStretch();
  layout->addLayout(commands);
  ruleSizes_ = NamedControl(
      new QCheckBox(texts.Label(res::kCtlFileTypesRuleSizes, "Keep the sizes of the old rule"), this),
      res::kCtlFileTypesRuleSizes);
  layout->addWidget(ruleSizes_);
  const OkCancelButtons buttons =
      AddOkCancel(*this, *layout, texts, res::kCtlFileTypesOk, res::kCtlFileTypesCancel);
  // The buttons do not take the default role from OK, so that Enter in the tree stays there.
  all->setAutoDefault(false);
  none->setAutoDefault(false);
  connect(all, &QPushButton::clicked, this, [this] { SetAll(true); });
  connect(none, &QPushButton::clicked, this, [this] { SetAll(false); });
  connect(buttons.ok, &QPushButton::clicked, this, &CFileTypeDlg::Accept);
  SetAll(true);
}

void CFileTypeDlg::SetAll(bool checked) {
  for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it)
    tree_->SetItemState(*it, checked ? CMutiTreeCtrl::kChecked : CMutiTreeCtrl::kUnchecked);
}

void CFileTypeDlg::Accept() {
  selection_ = {};
  for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) {
    const int type = (*it)->data(0, kTypeRole).toInt();
    if (type >= 0 && tree_->GetItemState(*it) == CMutiTreeCtrl::kChecked)
      selection_[static_cast<std::size_t>(type)] = 1;
  }
  ends_ = ruleSizes_->isChecked() ? HitEnds::HeaderOrNextHit : HitEnds::Structure;
  accept();
}

}  // namespace mendora::app
