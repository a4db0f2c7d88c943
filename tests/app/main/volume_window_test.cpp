// A volume window, offscreen, through its real widgets: opened by a double click in the device
// tree on the xorriso HFS Plus volume of tests/fixtures/gen-hfs.sh in which one file was
// deleted (its catalog record left in the leaf node's free space), its folder tree and file
// list, statistics, context menus and viewers, Stop during the analysis, Reload and the filter,
// and recovery from the window against mendora-cli recover on the same records; and the window
// of a file-type result of the carving fixture.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

#include "app/bridge/report_bridge.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/file_view_dlg.h"
#include "app/main/dialogs/hex_view_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/right_list_ctrl.h"
#include "app/main/startup.h"
#include "app/widgets/output_wnd.h"
#include "app/widgets/progress_dlg.h"
#include "app/widgets/tree_list_model.h"
#include "device/image_file.h"
#include "device/operation/operation.h"
#include "hfsplus/display_text.h"
#include "ops/scan_actions.h"
#include "tests/app/main/deleted_copy.h"

namespace mendora::app {

namespace {

// How many of the first bytes the viewer checks compare.
constexpr std::size_t kStartBytes = 4096;

// The first bytes the hex view shows, in hex.
QString HexStart(const CHexViewDlg& view) {
  widgets::HexDataSource* source = view.hexEdit()->source();
  if (source == nullptr) return QStringLiteral("(nothing loaded)");
  std::vector<std::uint8_t> bytes(kStartBytes);
  bytes.resize(source->Read(0, bytes));
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex());
}

using widgets::CMendoraCtrlCtrl;
using widgets::CMendoraCtrlItem;

constexpr const char* kDeletedName = "\u00dcber stra\u00dfe.dat";  // 5,000 bytes in Photos

// Runs handle on each modal window that opens (message boxes, the viewers, the folder
// chooser), then closes it; the texts and captions of message boxes are kept.
class ModalAnswers : public QObject {
 public:
  explicit ModalAnswers(std::function<void(QWidget*)> handle = {}) : handle_(std::move(handle)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) boxes << box->windowTitle() + u'|' + box->text();
      if (handle_) handle_(modal);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        if (dialog->isVisible()) dialog->reject();
      }
      ++answered;
    });
    timer_.start(10);
  }
  QStringList boxes;
  int answered = 0;

 private:
  std::function<void(QWidget*)> handle_;
  QTimer timer_;
};

// The next popup menu: the commands it offers, each with whether it is enabled.
class PopupReader : public QObject {
 public:
  PopupReader() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (QAction* a : menu->actions())
        if (!a->isSeparator()) commands[a->data().toUInt()] = a->isEnabled();
      menu->close();
      ++shown;
    });
    timer_.start(10);
  }
  std::map<std::uint32_t, bool> commands;
  int shown = 0;

 private:
  QTimer timer_;
};

CMendoraCtrlItem* Child(const CMendoraCtrlCtrl& tree, const CMendoraCtrlItem* parent, const QString& text) {
  for (CMendoraCtrlItem* c = tree.GetChildItem(parent); c != nullptr; c = tree.GetNextSiblingItem(c))
    if (tree.GetItemText(c, 0) == text) return c;
  return nullptr;
}

// The texts of a column of parent's children, composed (HFS Plus holds names decomposed).
QStringList Texts(const CMendoraCtrlCtrl& tree, const CMendoraCtrlItem* parent, int column = 0) {
  QStringList texts;
  for (CMendoraCtrlItem* c = tree.GetChildItem(parent); c != nullptr; c = tree.GetNextSiblingItem(c))
    texts << tree.GetItemText(c, column).normalized(QString::NormalizationForm_C);
  return texts;
}

QPoint CenterOf(CMendoraCtrlCtrl& view, const CMendoraCtrlItem* item) {
  view.scrollTo(view.IndexOf(item));
  return view.visualRect(view.IndexOf(item)).center();
}

void Click(CMendoraCtrlCtrl& view, const CMendoraCtrlItem* item, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(view.viewport(), button, Qt::NoModifier, CenterOf(view, item));
}

QStringList OutputLines(const CMainFrame& frame, int from = 0) {
  QStringList lines;
  for (int row = from; row < frame.output()->RowCount(); ++row) lines << frame.output()->CellText(row, 2);
  return lines;
}

// Every file below dir by its path relative to dir, with its bytes; folders with an empty value
// and a trailing "/".
std::map<QString, QByteArray> TreeOf(const QString& dir) {
  std::map<QString, QByteArray> tree;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(dir).relativeFilePath(path);
    if (it.fileInfo().isDir()) {
      tree[relative + u'/'] = {};
    } else {
      QFile f(path);
      tree[relative] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
    }
  }
  return tree;
}

}  // namespace

class VolumeWindowTest : public QObject {
  Q_OBJECT

 private:
  // A main window over the deleted copy with its partition opened in a volume window by a
  // double click in the device tree, the analysis done.
  struct Opened {
    std::unique_ptr<CMainFrame> frame;
    CMendoraDocWnd* volume = nullptr;
    CMendoraLeftTreeCtrl* tree = nullptr;
    CMendoraRightListCtrl* list = nullptr;
    QString device;     // "medium: partition" as the lines name it
  };

  std::unique_ptr<CMainFrame> NewFrame() {
    DeviceList devices;
    if (!OpenImageFile(image_.toStdString(), devices)) return nullptr;
    auto frame = std::make_unique<CMainFrame>(std::move(devices));
    frame->show();
    return frame;
  }

  // Selects the first partition of the first medium (of that file system, when given) in the
  // device tree and double-clicks it; false when no volume window came of it.
  bool DoubleClickPartition(CMainFrame& frame, const QString& fileSystem = {}) {
    CMendoraLeftTreeCtrl* devices = frame.DeviceWindow()->tree();
    CMendoraCtrlItem* medium = devices->GetRootItem();
    if (medium == nullptr) return false;
    devices->Expand(medium);
    CMendoraCtrlItem* partition = devices->GetChildItem(medium);
    while (partition != nullptr && !fileSystem.isEmpty() && devices->GetItemText(partition, 2) != fileSystem)
      partition = devices->GetNextSiblingItem(partition);
    if (partition == nullptr) return false;
    devices->SelectItem(partition);
    QTest::mouseDClick(devices->viewport(), Qt::LeftButton, Qt::NoModifier, CenterOf(*devices, partition));
    return frame.Documents().size() == 2;
  }

  static QString Fixture(const QString& name) { return qEnvironmentVariable("MENDORA_FIXTURES") + u'/' + name; }

  bool Open(Opened& o) {
    o.frame = NewFrame();
    if (!o.frame || !DoubleClickPartition(*o.frame)) return false;
    o.volume = o.frame->Documents()[1];
    o.tree = o.volume->tree();
    o.list = o.volume->fileList();
    if (!QTest::qWaitFor([&] { return !o.tree->running(); }, 60000)) return false;
    o.device = QString::fromStdString(o.tree->currentDevice->displayName + ": " + o.tree->currentPartition->name);
    return true;
  }

  // Root's folder of that name, clicked: its entries in the file list.
  CMendoraCtrlItem* ShowFolder(Opened& o, const QString& name) {
    CMendoraCtrlItem* root = Child(*o.tree, o.tree->GetRootItem(), QStringLiteral("Root"));
    if (root == nullptr) return nullptr;
    Click(*o.tree, root);
    o.tree->Expand(root);
    CMendoraCtrlItem* folder = Child(*o.tree, root, name);
    if (folder != nullptr) Click(*o.tree, folder);
    return folder;
  }

  QStringList Cli(const QStringList& args) {
    QProcess cli;
    cli.start(QStringLiteral(MENDORA_CLI), args);
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
      qWarning("mendora-cli %s: %s", qPrintable(args.join(u' ')), cli.readAllStandardError().constData());
      return {};
    }
    return QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n');
  }

  QTemporaryDir dir_;
  QString image_;

 private slots:
  void initTestCase() {
    QString error;
    QVERIFY2(LoadLanguage(QStringLiteral(MENDORA_BIN_DIR), &error), qPrintable(error));
    const QString fixture = Fixture(QStringLiteral("hfs/hfsplus.iso"));
    if (!QFile::exists(fixture)) QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    image_ = DeletedCopy(fixture, dir_.path());
    QVERIFY(!image_.isEmpty());
  }

  void cleanup() {
    QCOMPARE(g_operationBusy.load(), 0);
    g_cancelRequest.store(0);
  }

  // The analysis lines with the tree filled between the mount line and the completion line, on
  // the GUI thread; "Extra Found Files" then "Root" at the top, the first one listed; the
  // deleted file red among its folder's entries with the sizes and times the command line shows.
  void opensWithTheDeletedFileInRed() {
    auto frame = NewFrame();
    QVERIFY(frame);
    // What the tree held when each analysis line arrived, and on which threads its model and
    // the file list's changed.
    QStringList topsAtLine;
    int offGuiChanges = 0;
    const auto connectModels = [&](CMendoraDocWnd* doc) {
      for (CMendoraCtrlCtrl* view : {static_cast<CMendoraCtrlCtrl*>(doc->tree()),
                                     static_cast<CMendoraCtrlCtrl*>(doc->fileList())}) {
        const auto check = [&offGuiChanges] {
          if (QThread::currentThread() != qApp->thread()) ++offGuiChanges;
        };
        connect(view->listModel(), &QAbstractItemModel::modelReset, this, check, Qt::DirectConnection);
        connect(view->listModel(), &QAbstractItemModel::rowsInserted, this, check, Qt::DirectConnection);
        connect(view->listModel(), &QAbstractItemModel::dataChanged, this, check, Qt::DirectConnection);
      }
    };
    connect(frame->messages(), &bridge::ReportBridge::logRecord, this, [&](const LogRecord&) {
      CMendoraDocWnd* doc = frame->Documents().back();
      if (doc->isDeviceWindow()) return;
      if (topsAtLine.isEmpty()) connectModels(doc);
      topsAtLine << Texts(*doc->tree(), doc->tree()->GetRootItem()).join(u',');
    });
    QVERIFY(DoubleClickPartition(*frame));
    CMendoraDocWnd* volume = frame->Documents()[1];
    CMendoraLeftTreeCtrl* tree = volume->tree();
    CMendoraRightListCtrl* list = volume->fileList();
    QTRY_VERIFY_WITH_TIMEOUT(!tree->running(), 60000);
    const QString v = QString::fromStdString(tree->currentDevice->displayName + ": Partition0");
    QCOMPARE(OutputLines(*frame), (QStringList{QStringLiteral("Analyse: %1,please wait...").arg(v),
                                               QStringLiteral("Mount: %1 files,please wait...").arg(v),
                                               QStringLiteral("%1 Analyse and Mount completed").arg(v)}));
    QCOMPARE(topsAtLine, (QStringList{QString(), QString(), QStringLiteral("Extra Found Files,Root")}));
    QCOMPARE(offGuiChanges, 0);
    QCOMPARE(CMendoraLeftTreeCtrl::offGuiThreadCalls(), 0);

    CMendoraCtrlItem* top = tree->GetRootItem();
    QCOMPARE(tree->GetItemText(top, 0), QStringLiteral("Partition0"));
    QVERIFY(tree->IsExpanded(top));
    CMendoraCtrlItem* extra = tree->GetChildItem(top);
    QVERIFY(tree->GetSelectedItem() == extra);
    QCOMPARE(tree->GetItemText(extra, 2), QStringLiteral("1"));
    QCOMPARE(list->GetChildCount(nullptr), 0);  // nothing was orphaned on this volume
    CMendoraCtrlItem* root = tree->GetNextSiblingItem(extra);
    QCOMPARE(Texts(*tree, root), (QStringList{"Docs", "Empty", "Photos"}));  // inserted at once

    // Root lists its folders at their sorted places with "0" in column 6.
    Click(*tree, root);
    QCOMPARE(Texts(*list, nullptr), (QStringList{"Docs", "Empty", "Photos"}));
    QCOMPARE(Texts(*list, nullptr, 6), (QStringList{"0", "0", "0"}));

    CMendoraCtrlItem* photos = Child(*tree, root, QStringLiteral("Photos"));
    Click(*tree, photos);
    QCOMPARE(Texts(*list, nullptr), (QStringList{"big.bin", QString::fromUtf8(kDeletedName)}));
    QCOMPARE(Texts(*list, nullptr, 1), (QStringList{"3000000", "5000"}));
    QCOMPARE(Texts(*list, nullptr, 6), (QStringList{"1", "1"}));
    CMendoraCtrlItem* big = list->GetRootItem();
    CMendoraCtrlItem* deleted = list->GetNextSiblingItem(big);
    QCOMPARE(list->GetItemTextColor(deleted), QColor(255, 0, 0));
    QVERIFY(!list->GetItemTextColor(big).isValid());
    // Column 5 and the typed reference name the same record, the deleted one of kind 2.
    const widgets::ItemRecord record = list->GetItemRecord(deleted);
    QCOMPARE(record.kind, widgets::ItemRecord::Kind::Catalog);
    QCOMPARE(list->GetItemText(deleted, 5), QString::number(reinterpret_cast<quintptr>(record.record)));
    QCOMPARE(int(static_cast<const CatalogNode*>(record.record)->kind), int(kKindFileMarked));

    // The times as the command line shows them.
    const QStringList analysed = Cli({QStringLiteral("analyse"), image_, QStringLiteral("--partition"), QStringLiteral("#0")});
    int compared = 0;
    for (CMendoraCtrlItem* row = big; row != nullptr; row = list->GetNextSiblingItem(row)) {
      const QString name = list->GetItemText(row, 0).normalized(QString::NormalizationForm_C);
      for (const QString& line : analysed) {
        if (!line.trimmed().normalized(QString::NormalizationForm_C).startsWith(name + u' ')) continue;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("created (\\S+ \\S+)  modified (\\S+ \\S+)")).match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(list->GetItemText(row, 2), m.captured(1));
        QCOMPARE(list->GetItemText(row, 3), m.captured(2));
        ++compared;
      }
    }
    QCOMPARE(compared, 2);

    // The context menus: the file list's with the viewers greyed for a folder row, the folder
    // tree's on a folder but not on the volume's own item.
    PopupReader popup;
    list->SelectItem(big);
    Click(*list, big, Qt::RightButton);
    QTRY_COMPARE(popup.shown, 1);
    QCOMPARE(popup.commands.at(res::kCmdHexView), true);
    QCOMPARE(popup.commands.at(res::kCmdFilePreview), true);
    QVERIFY(popup.commands.count(res::kCmdRecover));
    Click(*tree, root);
    list->SelectItem(list->GetRootItem());
    popup.commands.clear();
    Click(*list, list->GetRootItem(), Qt::RightButton);
    QTRY_COMPARE(popup.shown, 2);
    QCOMPARE(popup.commands.at(res::kCmdHexView), false);
    QCOMPARE(popup.commands.at(res::kCmdFilePreview), false);
    QCOMPARE(popup.commands.at(res::kCmdListStatisticsSelected), true);
    popup.commands.clear();
    Click(*tree, photos, Qt::RightButton);
    QTRY_COMPARE(popup.shown, 3);
    QVERIFY(popup.commands.count(res::kCmdTreeStatisticsSelected) && popup.commands.count(res::kCmdRecover));
    Click(*tree, top, Qt::RightButton);
    QTest::qWait(100);
    QCOMPARE(popup.shown, 3);
  }

  // Statistics of the selected and the checked items of the tree and the list.
  void statisticsTexts() {
    Opened o;
    QVERIFY(Open(o));
    CMendoraCtrlItem* photos = ShowFolder(o, QStringLiteral("Photos"));
    QVERIFY(photos != nullptr);
    ModalAnswers answers;
    const QString photosSize = QString::fromStdString(FormatSize(3000000 + 5000));
    o.frame->OnCommand(res::kCmdTreeStatisticsSelected);
    // Docs holds Deep/Er and four files of 5, 9, 1 and 14 bytes.
    CMendoraCtrlItem* docs = Child(*o.tree, o.tree->GetParentItem(photos), QStringLiteral("Docs"));
    o.tree->SetCheckAndPropagate(docs, 1);
    o.frame->OnCommand(res::kCmdTreeStatisticsChecked);
    o.list->SelectItem(o.list->GetRootItem());
    o.frame->OnCommand(res::kCmdListStatisticsSelected);
    o.frame->OnCommand(res::kCmdListStatisticsChecked);  // nothing checked
    o.list->SetCheck(o.list->GetRootItem(), 1);
    o.list->SetCheck(o.list->GetNextSiblingItem(o.list->GetRootItem()), 1);
    o.frame->OnCommand(res::kCmdListStatisticsChecked);
    const QString caption = QStringLiteral("statistical results|");
    QCOMPARE(answers.boxes, (QStringList{caption + "size: " + photosSize + "  Folders: 1  Files: 2",
                                         caption + "size: 0.0 KB  Folders: 3  Files: 4",
                                         caption + "size: 2.9 MB  Folders: 0  files: 1",
                                         caption + "size: 0.0 KB  Folders: 0  files: 0",
                                         caption + "size: " + photosSize + "  Folders: 0  files: 2"}));
  }

  // The viewers get the first 2 MiB read on the worker; busy, they write the warning instead.
  void hexViewAndPreview() {
    Opened o;
    QVERIFY(Open(o));
    QVERIFY(ShowFolder(o, QStringLiteral("Photos")));
    QFile original(Fixture(QStringLiteral("hfs/hfsplus.iso.25")));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray start = original.read(kStartBytes);
    QStringList seen;
    ModalAnswers answers([&](QWidget* modal) {
      if (auto* hex = qobject_cast<CHexViewDlg*>(modal))
        seen << hex->windowTitle() << QString::number(hex->length()) << hex->LengthText() << HexStart(*hex);
      if (auto* preview = qobject_cast<CFileViewDlg*>(modal))
        seen << preview->windowTitle() << QString::number(preview->length()) << preview->extension()
             << QString::number(int(preview->format()));
    });
    o.list->SelectItem(o.list->GetRootItem());  // big.bin, 3,000,000 bytes
    o.frame->OnCommand(res::kCmdHexView);
    QTRY_COMPARE(seen.size(), 4);
    o.list->SelectItem(o.list->GetNextSiblingItem(o.list->GetRootItem()));
    o.frame->OnCommand(res::kCmdFilePreview);
    QTRY_COMPARE(seen.size(), 8);
    QCOMPARE(seen.mid(0, 3), (QStringList{"Hex view", "2097152", QString::fromStdString(FormatSize(2097152))}));
    QCOMPARE(seen[3], QString::fromLatin1(start.toHex()));
    QCOMPARE(seen.mid(4, 4), (QStringList{"File preview", "5000", "dat", "0"}));
    QVERIFY(!o.tree->progressDialog()->isVisible());

    const int before = o.frame->output()->RowCount();
    g_operationBusy.store(1);
    o.frame->OnCommand(res::kCmdHexView);
    g_operationBusy.store(0);
    QTest::qWait(100);
    QCOMPARE(OutputLines(*o.frame, before), (QStringList{QString::fromLatin1(kBusyText.data(), kBusyText.size())}));
    QCOMPARE(seen.size(), 8);
    QCOMPARE(PreviewExtension(QStringLiteral("archive.tar.gz")), QStringLiteral("tar.gz"));

    // A folder row, reached by the main window's commands (its menu greys them): nothing opens.
    QVERIFY(ShowFolder(o, QStringLiteral("Docs")));
    CMendoraCtrlItem* folder = o.list->GetRootItem();
    while (folder != nullptr && o.list->GetItemText(folder, 6) != QStringLiteral("0"))
      folder = o.list->GetNextSiblingItem(folder);
    QVERIFY(folder != nullptr);
    o.list->SelectItem(folder);
    const int rows = o.frame->output()->RowCount();
    o.frame->OnCommand(res::kCmdHexView);
    o.frame->OnCommand(res::kCmdFilePreview);
    QTest::qWait(100);
    QCOMPARE(seen.size(), 8);
    QCOMPARE(o.frame->output()->RowCount(), rows);
    QVERIFY(!o.tree->progressDialog()->isVisible());
  }

  // Stop at the analysis' first progress report: the cancel line, then still the mount line,
  // the folder tree and the completion line.
  void stopDuringAnalysisStillMounts() {
    auto frame = NewFrame();
    QVERIFY(frame);
    int reports = 0;
    bool watching = false;
    connect(frame->messages(), &bridge::ReportBridge::logRecord, this, [&](const LogRecord& r) {
      if (watching || r.text.rfind("Analyse: ", 0) != 0 || frame->Documents().size() < 2) return;
      watching = true;
      bridge::ReportBridge* progress = frame->Documents()[1]->tree()->progressBridge();
      const auto stop = [&] {
        if (reports++ == 0) frame->OnCommand(res::kCmdStop);
      };
      connect(progress, &bridge::ReportBridge::progressRange, this, stop);
      connect(progress, &bridge::ReportBridge::progressPosition, this, stop);
      connect(progress, &bridge::ReportBridge::progressStep, this, stop);
    });
    QVERIFY(DoubleClickPartition(*frame));
    CMendoraLeftTreeCtrl* tree = frame->Documents()[1]->tree();
    QTRY_VERIFY_WITH_TIMEOUT(!tree->running(), 60000);
    QVERIFY(reports > 0);
    const QString v = QString::fromStdString(tree->currentDevice->displayName + ": Partition0");
    QCOMPARE(OutputLines(*frame), (QStringList{QStringLiteral("Analyse: %1,please wait...").arg(v),
                                               QStringLiteral("Analyse: %1 is canceled").arg(v),
                                               QStringLiteral("Mount: %1 files,please wait...").arg(v),
                                               QStringLiteral("%1 Analyse and Mount completed").arg(v)}));
    QCOMPARE(Texts(*tree, tree->GetRootItem()), (QStringList{"Extra Found Files", "Root"}));
  }

  // Reload analyses again with everything shown; the filter keeps what passes and the folders
  // on its path; both are refused while an operation runs.
  void reloadAndFilter() {
    Opened o;
    QVERIFY(Open(o));
    CMendoraCtrlItem* photos = ShowFolder(o, QStringLiteral("Photos"));
    QVERIFY(photos != nullptr);
    CMendoraCtrlItem* root = o.tree->GetParentItem(photos);

    // Only the deleted entries (option bit 16 cleared), at generation 1.
    o.tree->filter.options = 0xFF & ~FileFilter::kShowCurrent;
    o.tree->filterGeneration = 1;
    int from = o.frame->output()->RowCount();
    o.tree->Refilter();
    QTRY_VERIFY(!o.tree->running());
    QCOMPARE(OutputLines(*o.frame, from), (QStringList{QStringLiteral("filter: %1 files,please wait...").arg(o.device),
                                                       QStringLiteral("filter: %1 files completed").arg(o.device)}));
    CMendoraCtrlItem* top = o.tree->GetRootItem();
    QCOMPARE(Texts(*o.tree, nullptr), (QStringList{"Partition0"}));
    QCOMPARE(Texts(*o.tree, top), (QStringList{"Extra Found Files", "Root"}));  // shown whatever their mark
    root = Child(*o.tree, top, QStringLiteral("Root"));
    QCOMPARE(Texts(*o.tree, root), (QStringList{"Photos"}));
    Click(*o.tree, Child(*o.tree, root, QStringLiteral("Photos")));
    QCOMPARE(Texts(*o.list, nullptr), (QStringList{QString::fromUtf8(kDeletedName)}));

    // Busy: one warning each, nothing changed.
    from = o.frame->output()->RowCount();
    g_operationBusy.store(1);
    o.frame->OnCommand(res::kCmdReload);
    o.tree->Refilter();
    g_operationBusy.store(0);
    const QString busy = QString::fromLatin1(kBusyText.data(), kBusyText.size());
    QCOMPARE(OutputLines(*o.frame, from), (QStringList{busy, busy}));
    QCOMPARE(o.list->GetChildCount(nullptr), 1);
    QVERIFY(o.tree->GetRootItem() == top);

    from = o.frame->output()->RowCount();
    o.frame->OnCommand(res::kCmdReload);
    QCOMPARE(o.list->GetChildCount(nullptr), 0);  // emptied before the records are replaced
    QTRY_VERIFY_WITH_TIMEOUT(!o.tree->running(), 60000);
    QCOMPARE(o.tree->filterGeneration, 0);
    QCOMPARE(OutputLines(*o.frame, from).size(), 3);
    QCOMPARE(OutputLines(*o.frame, from).back(), QStringLiteral("%1 Analyse and Mount completed").arg(o.device));
    top = o.tree->GetRootItem();
    QCOMPARE(Texts(*o.tree, nullptr), (QStringList{"Partition0"}));
    root = Child(*o.tree, top, QStringLiteral("Root"));
    QCOMPARE(Texts(*o.tree, root), (QStringList{"Docs", "Empty", "Photos"}));
  }

  // A file-type result's window: "Root" with a folder per type, the carved files with the
  // sizes their structure gives and no times, their statistics, their first bytes as the medium holds them; a filter
  // leaves "Root" alone, its children keeping the mark 0.
  void fileTypeResult() {
    const QString image = Fixture(QStringLiteral("carve/carve.img"));
    if (!QFile::exists(image)) QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    DeviceList devices;
    QVERIFY(OpenImageFile(image.toStdString(), devices));
    CollectingReporter scanLines;
    FileTypeSelection every{};
    every.fill(1);
    const ops::FileTypeScanResult scanned = ops::FileTypeScan({{&devices.front(), nullptr, &scanLines, nullptr}, every, {}});
    QVERIFY(scanned.fileTypePartition != nullptr);
    CMainFrame frame(std::move(devices));
    frame.show();
    QVERIFY(DoubleClickPartition(frame, QStringLiteral("FILETYPE")));
    CMendoraLeftTreeCtrl* tree = frame.Documents()[1]->tree();
    CMendoraRightListCtrl* list = frame.Documents()[1]->fileList();
    QTRY_VERIFY_WITH_TIMEOUT(!tree->running(), 60000);
    CMendoraCtrlItem* top = tree->GetRootItem();
    QCOMPARE(Texts(*tree, top), (QStringList{"Root"}));
    CMendoraCtrlItem* root = tree->GetChildItem(top);
    QVERIFY(tree->GetSelectedItem() == root);
    QVERIFY(Texts(*tree, root).contains(QStringLiteral("JPG0")));
    QCOMPARE(Texts(*list, nullptr).size(), Texts(*tree, root).size());  // the type folders, as folder rows
    QVERIFY(!Texts(*list, nullptr, 6).contains(QStringLiteral("1")));

    Click(*tree, Child(*tree, root, QStringLiteral("JPG0")));
    QCOMPARE(Texts(*list, nullptr), (QStringList{"0.JPG", "1.JPG", "2.JPG", "3.JPG"}));
    QCOMPARE(Texts(*list, nullptr, 1), (QStringList{"689275", "2680169", "36885", "1142"}));
    QCOMPARE(Texts(*list, nullptr, 2), (QStringList{"", "", "", ""}));
    QCOMPARE(list->GetItemRecord(list->GetRootItem()).kind, widgets::ItemRecord::Kind::FileType);

    QStringList seen;
    QStringList previews;
    ModalAnswers answers([&](QWidget* modal) {
      if (auto* hex = qobject_cast<CHexViewDlg*>(modal)) seen << QString::number(hex->length()) << HexStart(*hex);
      if (auto* preview = qobject_cast<CFileViewDlg*>(modal)) {
        const QSize size = preview->image().size();
        previews << preview->extension() << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
      }
    });
    frame.OnCommand(res::kCmdTreeStatisticsSelected);
    QCOMPARE(answers.boxes, (QStringList{QStringLiteral("statistical results|size: %1  Folders: 1  Files: 4")
                                             .arg(QString::fromStdString(FormatSize(689275 + 2680169 + 36885 + 1142)))}));
    list->SelectItem(list->GetNextSiblingItem(list->GetRootItem()));  // 1.JPG at 695,808
    frame.OnCommand(res::kCmdHexView);
    QTRY_COMPARE(seen.size(), 2);
    QFile medium(image);
    QVERIFY(medium.open(QIODevice::ReadOnly) && medium.seek(695808));
    const QByteArray start = medium.read(kStartBytes);
    QCOMPARE(seen[0], QStringLiteral("2097152"));
    QCOMPARE(seen[1], QString::fromLatin1(start.toHex()));
    // The carved photograph named 0.JPG: not an extension of the table, shown by its content.
    list->SelectItem(list->GetRootItem());
    frame.OnCommand(res::kCmdFilePreview);
    QTRY_COMPARE(previews.size(), 2);
    const QImage photo(Fixture(QStringLiteral("carve/files/photo-jfif.jpg")));
    QCOMPARE(previews, (QStringList{"JPG", QStringLiteral("%1x%2").arg(photo.width()).arg(photo.height())}));

    tree->filterGeneration = 1;
    tree->Refilter();
    QTRY_VERIFY(!tree->running());
    root = tree->GetChildItem(tree->GetRootItem());
    QCOMPARE(Texts(*tree, tree->GetRootItem()), (QStringList{"Root"}));
    QCOMPARE(tree->GetChildCount(root), 0);
    QCOMPARE(list->GetChildCount(nullptr), 0);
  }

  // Recover from the file list (its checked rows) and from the folder tree (a checked folder)
  // writes what mendora-cli recover writes for the same records.
  void recoveryMatchesTheCommandLine_data() {
    QTest::addColumn<bool>("fromList");
    QTest::addColumn<QStringList>("cliChoice");
    QTest::newRow("file list") << true << QStringList{"--cnid", "25", "--cnid", "26"};  // big.bin, the deleted file
    QTest::newRow("folder tree") << false << QStringList{"--path", "Root/Docs"};
  }
  void recoveryMatchesTheCommandLine() {
    QFETCH(bool, fromList);
    QFETCH(QStringList, cliChoice);
    Opened o;
    QVERIFY(Open(o));
    CMendoraCtrlItem* photos = ShowFolder(o, QStringLiteral("Photos"));
    QVERIFY(photos != nullptr);
    if (fromList) {
      for (CMendoraCtrlItem* row = o.list->GetRootItem(); row != nullptr; row = o.list->GetNextSiblingItem(row))
        o.list->SetCheckAndPropagate(row, 1);
    } else {
      o.tree->SetCheckAndPropagate(Child(*o.tree, o.tree->GetParentItem(photos), QStringLiteral("Docs")), 1);
    }
    QTemporaryDir window, cli;
    ModalAnswers answers([&](QWidget* modal) {
      if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
        chooser->setDirectory(window.path());
        QMetaObject::invokeMethod(chooser, "accept");
      }
    });
    const int from = o.frame->output()->RowCount();
    if (fromList)
      o.list->OnCommand(res::kCmdRecover);
    else
      o.tree->OnCommand(res::kCmdRecover);
    QTRY_VERIFY_WITH_TIMEOUT(answers.answered > 0 && !o.tree->running(), 60000);
    const QStringList lines = OutputLines(*o.frame, from);
    QVERIFY2(!lines.isEmpty() && lines.front() == QStringLiteral("Recover: %1,please wait...").arg(o.device),
             qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.back(), QStringLiteral("Recover: %1 completed").arg(o.device));

    QVERIFY(!Cli(QStringList{QStringLiteral("recover"), image_, QStringLiteral("--partition"), QStringLiteral("#0"),
                             QStringLiteral("--out"), cli.path()} + cliChoice)
                 .isEmpty());
    const std::map<QString, QByteArray> written = TreeOf(window.path());
    QVERIFY(written.size() >= 2);
    QVERIFY(written == TreeOf(cli.path()));
    if (fromList) {
      QFile deleted(Fixture(QStringLiteral("hfs/hfsplus.iso.26")));
      QVERIFY(deleted.open(QIODevice::ReadOnly));
      QCOMPARE(written.at(QStringLiteral("Root/Photos/") + QString::fromUtf8(kDeletedName)), deleted.readAll());
    }
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::VolumeWindowTest)
#include "volume_window_test.moc"
