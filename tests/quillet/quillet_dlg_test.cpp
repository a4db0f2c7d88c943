// The Quillet dialog, offscreen: its controls, texts and layout, the folder chooser, a whole
// run, Stop during a deep walk, closing while walking, the About box.
#include "quillet/dialog/quillet_dlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <functional>

#include "app/widgets/dialog_units.h"
#include "app/widgets/my_static_link.h"
#include "quillet/dialog/about_dlg.h"
#include "tests/quillet/document_builders.h"

namespace mendora {

namespace {

namespace fs = std::filesystem;

// The tests drive a real CQuilletDlg through its widgets: they find controls by id, click them,
// let the event loop run and compare the list, the row counter and the files on disk. A walk
// reports its end through walkEnded, so the tests that run one to its end wait for that signal
// before checking the results. Modal boxes are answered by an action that OnNextModal schedules
// before the click that opens them. Each test works in its own freshly made folder, root_.
struct ControlRow {
  int id;
  const char* text;
  QRect units;
};

// The dialog's controls: id, text, x, y, width, height in dialog units.
const ControlRow kControls[] = {
    {1000, "", {7, 7, 306, 125}},
    {1001, "", {7, 150, 272, 14}},
    {1002, "...", {282, 151, 20, 14}},
    {1003, "确定", {43, 174, 50, 14}},
    {1004, "停止", {135, 174, 50, 14}},
    {1005, "关于", {229, 174, 50, 14}},
};

// findChildren also returns nested widgets, so the parent check limits the match to direct
// children, whose geometry is relative to the dialog. Returns null when no child has the id.
QWidget* Control(const QWidget& dialog, int id) {
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (w->property("controlId").toInt() == id && w->parentWidget() == &dialog) return w;
  }
  return nullptr;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Runs act on the next modal dialog of type Dialog once it is shown.
template <typename Dialog>
void OnNextModal(std::function<void(Dialog*)> act) {
  // A modal dialog keeps its caller waiting, so the action must be set up beforehand and run from
  // the dialog's own event loop. The timer polls every 20 ms until the active modal widget has the
  // wanted type. It is stopped before act so that the action runs once, and freed with deleteLater
  // because its own signal is still being handled.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(d);
    }
  });
  timer->start(20);
}

}  // namespace

// Qt Test runs each private slot as a test, with init before and cleanup after every one. The
// lookup helpers therefore stay in the plain private section.
class QuilletDlgTest : public QObject {
  Q_OBJECT

 private:
  fs::path root_;
  const std::vector<std::uint8_t> doc_ = test::CompoundFile({1, 512, {"Root Entry", "WordDocument"}});
  const std::vector<std::uint8_t> xlsx_ = test::PackageFile(3000, {{700, "xl/workbook.xml"}});

  // qobject_cast yields null both when the control is missing and when it has another type. The
  // same holds for List and PathField.
  QPushButton* Button(const CQuilletDlg& dlg, int id) { return qobject_cast<QPushButton*>(Control(dlg, id)); }
  QTreeWidget* List(const CQuilletDlg& dlg) { return qobject_cast<QTreeWidget*>(Control(dlg, 1000)); }
  QLineEdit* PathField(const CQuilletDlg& dlg) { return qobject_cast<QLineEdit*>(Control(dlg, 1001)); }

 private slots:
  void init() {
    // The process id keeps parallel runs apart; the folder is removed first in case an earlier run
    // left one behind.
    root_ = fs::temp_directory_path() / ("quillet-dlg-" + std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void cleanup() { fs::remove_all(root_); }

  // Horizontal units are scaled by 6/4 and vertical ones by 13/8, then rounded to nearest with
  // halves going up: x 7 gives 10.5 and becomes 11, y 7 gives 11.375 and becomes 11, height 14
  // gives 22.75 and becomes 23. Width and height are scaled on their own, not derived from rounded
  // edges.
  void dialogUnitArithmetic() {
    const widgets::DialogBaseUnits base{6, 13};
    QCOMPARE(widgets::DialogUnitsToPixels(QRect(7, 7, 306, 125), base), QRect(11, 11, 459, 203));
    QCOMPARE(widgets::DialogUnitsToPixels(QRect(282, 151, 20, 14), base), QRect(423, 245, 30, 23));
    QCOMPARE(widgets::DialogUnitsToPixels(QSize(320, 195), base), QSize(480, 317));
  }

  void controlsTextsAndGeometry() {
    CQuilletDlg dlg;
    QCOMPARE(QFontInfo(dlg.font()).family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(dlg.font().pointSize(), 8);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("自动识别文档-Torvane软件"));
    QVERIFY(!dlg.windowIcon().isNull());
    // Taken from the dialog's actual font, so the expected pixels follow that font's metrics on
    // the machine running the test.
    const widgets::DialogBaseUnits base = widgets::BaseUnitsOf(dlg.font());
    QCOMPARE(dlg.size(), widgets::DialogUnitsToPixels(QSize(320, 195), base));

    std::vector<QRect> placed;
    for (const ControlRow& row : kControls) {
      QWidget* w = Control(dlg, row.id);
      QVERIFY2(w != nullptr, qPrintable(QString::number(row.id)));
      QCOMPARE(w->geometry(), widgets::DialogUnitsToPixels(row.units, base));
      if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), QString::fromUtf8(row.text));
      placed.push_back(w->geometry());
    }
    // The label is looked up by its text because kControls has no row for it.
    const auto labels = dlg.findChildren<QLabel*>();
    const auto label = std::find_if(labels.begin(), labels.end(),
                                    [](QLabel* l) { return l->text() == QStringLiteral("文件路径:"); });
    QVERIFY(label != labels.end());
    QCOMPARE((*label)->geometry(), widgets::DialogUnitsToPixels(QRect(7, 138, 36, 8), base));
    placed.push_back((*label)->geometry());
    // Every rectangle must lie inside the dialog, and each pair is compared once, so rounding to
    // pixels may not make two controls overlap.
    for (std::size_t i = 0; i < placed.size(); ++i) {
      QVERIFY(dlg.rect().contains(placed[i]));
      for (std::size_t j = i + 1; j < placed.size(); ++j) QVERIFY(!placed[i].intersects(placed[j]));
    }

    QTreeWidget* list = List(dlg);
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("路径名称"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("状态"));
    // The first column takes what remains inside the frame after the 50 pixels of the status
    // column.
    QCOMPARE(list->columnWidth(0), list->width() - 2 * list->frameWidth() - 50);
    QCOMPARE(list->columnWidth(1), 50);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!PathField(dlg)->isEnabled());
  }

  void folderChooser() {
    CQuilletDlg dlg;
    OnNextModal<QFileDialog>([this](QFileDialog* chooser) {
      QCOMPARE(chooser->windowTitle(), QStringLiteral("please select path"));
      chooser->setDirectory(QString::fromStdString(root_.string()));
      // accept is protected in QFileDialog but public in QDialog. The call through the base still
      // reaches the override, since accept is virtual.
      static_cast<QDialog*>(chooser)->accept();
    });
    Button(dlg, 1002)->click();
    QCOMPARE(PathField(dlg)->text(), QString::fromStdString(root_.string()));
    // Cancelling does not keep the earlier choice: the path field is empty afterwards.
    OnNextModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
    Button(dlg, 1002)->click();
    QCOMPARE(PathField(dlg)->text(), QString());
  }

  void startWithEmptyPathDoesNothing() {
    CQuilletDlg dlg;
    QTest::mouseClick(Button(dlg, 1003), Qt::LeftButton);
    QVERIFY(!dlg.walking());
    QVERIFY(Button(dlg, 1003)->isEnabled());
    QCOMPARE(List(dlg)->topLevelItemCount(), 0);
  }

  void wholeRun() {
    WriteFile(root_ / "a.mnd", doc_);
    WriteFile(root_ / "b" / "c.mnd", xlsx_);
    WriteFile(root_ / "d.txt", {'t', 'e', 'x', 't'});
    CQuilletDlg dlg;
    dlg.show();
    PathField(dlg)->setText(QString::fromStdString(root_.string()));
    // The spy is attached before the click so that the end of even a very short walk is recorded.
    QSignalSpy ended(&dlg, &CQuilletDlg::walkEnded);
    QTest::mouseClick(Button(dlg, 1003), Qt::LeftButton);
    QVERIFY(!Button(dlg, 1003)->isEnabled());
    QVERIFY(ended.wait(10000));
    QVERIFY(Button(dlg, 1003)->isEnabled());

    const QString r = QString::fromStdString(root_.string());
    // Rows show the path a file had when the walk met it, not its new name. An unrecognised file
    // is listed too, as a failure.
    const QList<QStringList> expected = {{r + "/a.mnd", "成功"}, {r + "/b/c.mnd", "成功"}, {r + "/d.txt", "失败"}};
    QTreeWidget* list = List(dlg);
    QCOMPARE(list->topLevelItemCount(), expected.size());
    QCOMPARE(dlg.rowCounter(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      QCOMPARE(list->topLevelItem(i)->text(0), expected[i][0]);
      QCOMPARE(list->topLevelItem(i)->text(1), expected[i][1]);
    }
    QVERIFY(fs::exists(root_ / "a.doc"));
    QVERIFY(fs::exists(root_ / "b" / "c.xlsx"));
  }

  // Stop during a deep walk ends it at the next entry on every level; the partial list stays;
  // Start again clears the list and walks from the beginning.
  void stopDuringDeepWalk() {
    fs::path folder = root_;
    int files = 0;
    // 30 levels of 10 files make 300. "sub" sorts after "f0.mnd" to "f9.mnd", so each level's
    // files are walked before the next level down.
    for (int level = 0; level < 30; ++level) {
      for (int i = 0; i < 10; ++i, ++files) WriteFile(folder / ("f" + std::to_string(i) + ".mnd"), doc_);
      folder /= "sub";
    }
    CQuilletDlg dlg;
    dlg.show();
    PathField(dlg)->setText(QString::fromStdString(root_.string()));
    QSignalSpy ended(&dlg, &CQuilletDlg::walkEnded);
    QTest::mouseClick(Button(dlg, 1003), Qt::LeftButton);
    // The first two levels give 20 rows, so with 25 the walk is at least in the third folder when
    // Stop is clicked.
    QTRY_VERIFY(dlg.rowCounter() >= 25);
    QTest::mouseClick(Button(dlg, 1004), Qt::LeftButton);
    const int atStop = dlg.rowCounter();  // at most the file being classified follows
    QVERIFY(ended.wait(10000));
    QVERIFY(Button(dlg, 1003)->isEnabled());
    QVERIFY(dlg.rowCounter() == atStop || dlg.rowCounter() == atStop + 1);
    QCOMPARE(List(dlg)->topLevelItemCount(), dlg.rowCounter());
    // The walk must have ended early; otherwise Stop would not have been tested.
    QVERIFY(dlg.rowCounter() < files);

    QTest::mouseClick(Button(dlg, 1003), Qt::LeftButton);
    QVERIFY(ended.wait(20000));
    QCOMPARE(dlg.rowCounter(), files);
    // The first run already renamed f0.mnd, so the second meets it as f0.doc. A file that already
    // has the right name counts as a success.
    QCOMPARE(List(dlg)->topLevelItem(0)->text(0), QString::fromStdString((root_ / "f0.doc").string()));
    QCOMPARE(List(dlg)->topLevelItem(0)->text(1), QStringLiteral("成功"));
  }

  // Closing while the worker waits for rows to be taken neither hangs nor loses a row.
  void closeWhileWalking() {
    for (int i = 0; i < 300; ++i) WriteFile(root_ / ("f" + std::to_string(i)), doc_);
    CQuilletDlg dlg;
    dlg.show();
    PathField(dlg)->setText(QString::fromStdString(root_.string()));
    QTest::mouseClick(Button(dlg, 1003), Qt::LeftButton);
    QTRY_VERIFY(dlg.rowCounter() >= 3);
    // walking() must be false as soon as reject returns, with no event loop run in between. Only
    // then is the folder stable enough to count.
    dlg.reject();
    QVERIFY(!dlg.walking());
    int renamed = 0;
    for (const auto& e : fs::directory_iterator(root_)) renamed += e.path().extension() == ".doc";
    // All files hold recognisable bytes under names without an extension, so each .doc is one
    // rename and must have its row.
    QCOMPARE(renamed, dlg.rowCounter());
  }

  void aboutBox() {
    CQuilletDlg dlg;
    bool seen = false;
    // These ids belong to the link controls inside the About box. The main dialog uses the same
    // numbers for two of its buttons.
    OnNextModal<CAboutDlg>([&seen](CAboutDlg* about) {
      for (CMyStaticLink* link : {about->firstLink(), about->secondLink()}) {
        QVERIFY(link->window() != nullptr);
        QVERIFY(link->OpenedTarget().startsWith(QStringLiteral("https://")));
      }
      QCOMPARE(about->firstLink()->window()->property("controlId").toInt(), 1004);
      QCOMPARE(about->secondLink()->window()->property("controlId").toInt(), 1005);
      seen = true;
      about->accept();
    });
    QTest::mouseClick(Button(dlg, 1005), Qt::LeftButton);
    // The click returns only after the box has closed, so seen is already set here if the action
    // ran to its end.
    QVERIFY(seen);
  }
};

}  // namespace mendora

// Supplies main with the application object that widgets need. The .moc include that follows is
// required because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(mendora::QuilletDlgTest)
#include "quillet_dlg_test.moc"
