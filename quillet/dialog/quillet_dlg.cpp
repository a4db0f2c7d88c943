#include "quillet/dialog/quillet_dlg.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUrl>

#include <functional>

#include "app/widgets/dialog_units.h"
#include "quillet/dialog/about_dlg.h"
#include "quillet/dialog/quillet_icon.h"
#include "quillet/document_walk.h"

namespace mendora {

namespace {

constexpr QSize kDialogUnits(320, 195);
constexpr int kStatusColumnWidth = 50;

// Draws each cell's right and bottom edge, so the list shows grid lines.
class GridLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }
};

class ForwardingSink : public quillet::RowSink {
 public:
  explicit ForwardingSink(std::function<void(const quillet::DocumentRow&)> forward)
      : forward_(std::move(forward)) {}
  void Row(const quillet::DocumentRow& row) override { forward_(row); }

 private:
  std::function<void(const quillet::DocumentRow&)> forward_;
};

template <typename Control>
Control* Place(Control* control, int id, const QRect& units, const widgets::DialogBaseUnits& base) {
  control->setProperty("controlId", id);
  control->setGeometry(widgets::DialogUnitsToPixels(units, base));
  return control;
}

}  // namespace

CQuilletDlg::CQuilletDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setFont(widgets::DialogFont());
  const widgets::DialogBaseUnits base = widgets::BaseUnitsOf(font());
  setFixedSize(widgets::DialogUnitsToPixels(kDialogUnits, base));
  setWindowTitle(QStringLiteral("自动识别文档-Torvane软件"));
  setWindowIcon(QuilletIcon());

  list_ = Place(new QTreeWidget(this), kIdList, {7, 7, 306, 125}, base);
  list_->setObjectName(QStringLiteral("list"));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("路径名称"), QStringLiteral("状态")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setItemDelegate(new GridLineDelegate(list_));
  list_->header()->setStretchLastSection(false);
  const int clientWidth = list_->width() - 2 * list_->frameWidth();
  list_->setColumnWidth(0, clientWidth - kStatusColumnWidth);
  list_->setColumnWidth(1, kStatusColumnWidth);
  QPalette listPalette = list_->palette();  // the selection stays visible without focus
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    listPalette.setColor(QPalette::Inactive, role, listPalette.color(QPalette::Active, role));
  }
  list_->setPalette(listPalette);

  pathLabel_ = new QLabel(QStringLiteral("文件路径:"), this);
  pathLabel_->setObjectName(QStringLiteral("pathLabel"));
  pathLabel_->setGeometry(widgets::DialogUnitsToPixels({7, 138, 36, 8}, base));

  pathField_ = Place(new QLineEdit(this), kIdPath, {7, 150, 272, 14}, base);
  pathField_->setObjectName(QStringLiteral("pathField"));
  pathField_->setEnabled(false);

  chooseButton_ = Place(new QPushButton(QStringLiteral("..."), this), kIdChooseFolder,
                        {282, 151, 20, 14}, base);
  chooseButton_->setObjectName(QStringLiteral("chooseFolder"));
  startButton_ = Place(new QPushButton(QStringLiteral("确定"), this), kIdStart,
                       {43, 174, 50, 14}, base);
  startButton_->setObjectName(QStringLiteral("start"));
  stopButton_ = Place(new QPushButton(QStringLiteral("停止"), this), kIdStop,
                      {135, 174, 50, 14}, base);
  stopButton_->setObjectName(QStringLiteral("stop"));
  aboutButton_ = Place(new QPushButton(QStringLiteral("关于"), this), kIdAbout,
                       {229, 174, 50, 14}, base);
  aboutButton_->setObjectName(QStringLiteral("about"));
  for (QPushButton* button : {chooseButton_, startButton_, stopButton_, aboutButton_}) {
    button->setAutoDefault(false);
  }

  connect(chooseButton_, &QPushButton::clicked, this, &CQuilletDlg::OnChooseFolder);
  connect(startButton_, &QPushButton::clicked, this, &CQuilletDlg::OnStart);
  connect(stopButton_, &QPushButton::clicked, this, &CQuilletDlg::OnStop);
  connect(aboutButton_, &QPushButton::clicked, this, &CQuilletDlg::OnAbout);
  connect(&worker_, &bridge::WorkerThread::finished, this, &CQuilletDlg::OnWalkEnded);
}

CQuilletDlg::~CQuilletDlg() { StopAndWait(); }

void CQuilletDlg::OnChooseFolder() {
  const QUrl chosen = QFileDialog::getExistingDirectoryUrl(
      this, QStringLiteral("please select path"), QUrl::fromLocalFile(pathField_->text()),
      QFileDialog::ShowDirsOnly, {QStringLiteral("file")});
  if (chosen.isEmpty()) {
    pathField_->clear();
    return;
  }
  if (!chosen.isLocalFile()) {
    QMessageBox::critical(this, windowTitle(), QStringLiteral("Fail   to   get   directory!"));
    return;
  }
  QString path = chosen.toLocalFile();
  if (path.isEmpty()) {
    QMessageBox::critical(this, windowTitle(), QStringLiteral("Fail   to   get   directory"));
    return;
  }
  if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  pathField_->setText(path);
}

void CQuilletDlg::OnStart() {
  if (worker_.running()) return;
  list_->clear();
  rowCounter_ = 0;
  stopFlag_.store(0);
  folderPath_ = pathField_->text();
  if (folderPath_.isEmpty()) return;
  startButton_->setEnabled(false);
  worker_.Start([this, folder = QFile::encodeName(folderPath_).toStdString()] {
    ForwardingSink sink([this](const quillet::DocumentRow& row) {
      const QString path = QFile::decodeName(QByteArray::fromStdString(row.path));
      const QString result = QString::fromUtf8(quillet::ResultText(row.outcome));
      bridge::CallOnThreadOf(this, [this, &path, &result] { AppendRow(path, result); });
    });
    quillet::WalkDocuments(folder, quillet::WalkMode::Rename, stopFlag_, sink);
  });
}

void CQuilletDlg::OnStop() { stopFlag_.store(1); }

void CQuilletDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CQuilletDlg::AppendRow(const QString& path, const QString& result) {
  auto* item = new QTreeWidgetItem(list_, {path, result});
  list_->scrollToItem(item);
  ++rowCounter_;
}

void CQuilletDlg::OnWalkEnded() {
  startButton_->setEnabled(true);
  emit walkEnded();
}

void CQuilletDlg::StopAndWait() {
  if (!worker_.running()) return;
  stopFlag_.store(1);
  // The worker may be blocked handing a row to this thread: the wait keeps handling events.
  worker_.Wait();
  startButton_->setEnabled(true);
}

void CQuilletDlg::done(int result) {
  StopAndWait();
  QDialog::done(result);
}

}  // namespace mendora
