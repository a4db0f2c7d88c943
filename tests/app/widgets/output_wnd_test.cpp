// The output pane on a real list, offscreen: columns, rows and their colours by level, Clear,
// the saved log's bytes, the save dialog and the context menu.
#include "app/widgets/output_wnd.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/language/language_pack.h"
#include "app/widgets/color_list_ctrl.h"

namespace mendora::widgets {

namespace {

// An unreadable file gives a marker text instead of an empty array, so a comparison cannot mistake
// it for an empty file.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not readable)");
}

// The English pack copied next to the programs.
lang::LanguagePack EnglishPack() {
  QString error;
  auto pack = lang::LanguagePack::Load(
      QDir(QStringLiteral(MENDORA_BIN_DIR)).filePath(lang::PackFileName(0)), &error);
  // qFatal ends the program, so the dereference below is reached only with a loaded pack.
  if (!pack) qFatal("%s", qPrintable(error));
  return *pack;
}

// The UTF-16LE bytes of an ASCII text.
QByteArray Utf16Le(const char* ascii) {
  // Each character becomes its own byte followed by a zero byte: "a\t" gives 61 00 09 00. No byte
  // order mark is added; callers put FF FE in front themselves.
  QByteArray bytes;
  for (const char* c = ascii; *c != 0; ++c) bytes.append(*c).append('\0');
  return bytes;
}

}  // namespace

class OutputWndTest : public QObject {
  Q_OBJECT

 private slots:
  // The current pack is shared by the whole program and supplies the column headings, so it is set
  // before the first pane is built.
  void initTestCase() { lang::LanguagePack::SetCurrent(EnglishPack()); }

  void columnsFollowThePaneWidth() {
    COutputWnd pane;
    TFColorListCtrl* list = pane.list();
    QCOMPARE(list->GetColumnCount(), 3);
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Type"));
    for (int column = 0; column < 3; ++column) {
      // Checked first because a missing entry could otherwise go unnoticed: the heading and the
      // expected text both come from the same lookup and might agree on a fallback.
      QVERIFY(lang::LanguagePack::Current().Has(10062 + column));
      QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(),
               lang::Tr(10062 + column));
    }
    // 802 is not divisible by four, so rounding becomes visible: the widths 200, 200 and 401 are a
    // quarter, a quarter and a half in whole pixels, 801 together.
    pane.resize(802, 200);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QCOMPARE(list->columnWidth(0), 200);
    QCOMPARE(list->columnWidth(1), 200);
    QCOMPARE(list->columnWidth(2), 401);
    QCOMPARE(list->geometry(), pane.rect());
  }

  void rowsColouredByLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0 info") << 0 << QColor(0, 0, 0);
    QTest::newRow("1 success") << 1 << QColor(0, 255, 0);
    QTest::newRow("2 warning") << 2 << QColor(200, 65, 20);
    QTest::newRow("3 error") << 3 << QColor(255, 0, 0);
    // An invalid QColor stands for "no colour set", the expected result for a level outside 0 to
    // 3.
    QTest::newRow("7: the list's own colours") << 7 << QColor();
  }
  void rowsColouredByLevel() {
    QFETCH(int, level);
    QFETCH(QColor, colour);
    COutputWnd pane;
    // This row comes first so that the checked record lands in row 1; a colour or text written to
    // a fixed row 0 would then be noticed.
    pane.AddRecord(0, QStringLiteral("first"), QStringLiteral("before"));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // C3 A9 is the UTF-8 form of U+00E9, so the narrow strings of a LogRecord must be decoded as
    // UTF-8 to give the cell text compared below.
    pane.AddRecord(LogRecord{static_cast<std::uint8_t>(level), "free space", "caf\xC3\xA9 done"});
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(pane.RowCount(), 2);
    QCOMPARE(pane.CellText(1, 0), QStringLiteral("free space"));
    QCOMPARE(pane.CellText(1, 2), QStringLiteral("caf\u00E9 done"));
    const QString time = pane.CellText(1, 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                 .match(time)
                 .hasMatch(),
             qPrintable(time));
    const QDateTime stamped = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The stamp holds whole seconds, so the lower bound drops its milliseconds too: at
    // 12:00:06.700 the bound is 12:00:05.000 and the stamp 12:00:06 passes.
    QVERIFY(stamped >= before.addMSecs(-before.time().msec()) && stamped <= after);
    for (int column = 0; column < 3; ++column) {
      QCOMPARE(pane.CellTextColor(1, column), colour);
      QCOMPARE(pane.list()->GetItemBkColor(1, column), QColor());
      const QVariant foreground =
          pane.list()->model()->data(pane.list()->model()->index(1, column), Qt::ForegroundRole);
      // The model's role is checked as well as the accessor, since the role is what a view draws
      // with. A missing value is mapped to an invalid colour so that level 7 fits the same
      // comparison.
      QCOMPARE(foreground.isValid() ? foreground.value<QBrush>().color() : QColor(), colour);
    }
    QCOMPARE(COutputWnd::LevelColor(static_cast<std::uint8_t>(level)), colour);
  }

  void colourOfAMissingCellIsIgnored() {
    TFColorListCtrl list;
    list.InsertColumn(QStringLiteral("a"), 50);
    list.InsertColumn(QStringLiteral("b"), 50);
    list.InsertColumn(QStringLiteral("c"), 50);
    list.InsertItem(0, QStringLiteral("row"));
    list.SetItemTextColor(1, 0, Qt::red);  // no such row
    list.SetItemTextColor(0, 3, Qt::red);  // no such column
    // Setting the last column first leaves the cells before it with the list's own colours
    // (not black on black).
    list.SetItemBkColor(0, 2, Qt::yellow);
    QCOMPARE(list.GetItemBkColor(0, 2), QColor(Qt::yellow));
    QCOMPARE(list.GetItemBkColor(0, 0), QColor());
    QCOMPARE(list.GetItemBkColor(0, 1), QColor());
    QCOMPARE(list.GetItemTextColor(0, 0), QColor());
    QVERIFY(!list.model()->data(list.model()->index(0, 1), Qt::BackgroundRole).isValid());
    QCOMPARE(list.GetItemCount(), 1);
  }

  void clearThenAddStartsAtTheTop() {
    COutputWnd pane;
    pane.resize(600, 120);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // 200 rows are far more than a pane 120 pixels high can show, so row 199 is visible only if
    // adding a record scrolls to it.
    for (int i = 0; i < 200; ++i) pane.AddRecord(0, QStringLiteral("scan"), QString::number(i));
    // The newest row is scrolled into view.
    QVERIFY(pane.list()->viewport()->rect().contains(
        pane.list()->visualRect(pane.list()->model()->index(199, 0))));
    pane.Clear();
    QCOMPARE(pane.RowCount(), 0);
    pane.AddRecord(3, QStringLiteral("error"), QStringLiteral("after"));
    QCOMPARE(pane.RowCount(), 1);
    QCOMPARE(pane.CellText(0, 0), QStringLiteral("error"));
    QCOMPARE(pane.CellText(0, 2), QStringLiteral("after"));
  }

  void savedLogBytes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.log"));
    COutputWnd pane;
    QVERIFY(pane.SaveLog(path));
    // An empty pane still writes the byte order mark, so the file is two bytes long.
    QCOMPARE(ReadAll(path), QByteArray("\xFF\xFE", 2));

    pane.AddRecord(2, QStringLiteral("warning"), QStringLiteral("x"));
    // Over a longer file: replaced, not overwritten in place.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The new log is just 64 bytes: 2 for the mark, 16 for "warning" and its tab, 38 for the time
    // and 8 for the rest. Any leftover of these 4096 would make the comparison fail.
    old.write(QByteArray(4096, 'z'));
    old.close();
    QVERIFY(pane.SaveLog(path));
    const QByteArray time = pane.CellText(0, 1).toLatin1();
    QCOMPARE(time.size(), 19);
    QCOMPARE(ReadAll(path), QByteArray("\xFF\xFE", 2) + Utf16Le("warning\t") +
                                Utf16Le(time.constData()) + Utf16Le("\tx\r\n"));

    // Rows in list order; text outside ASCII as UTF-16 code units, little-endian.
    pane.Clear();
    pane.AddRecord(0, QStringLiteral("a"), QStringLiteral("\u00E9"));
    // Outside the 16-bit range, so it is saved as a surrogate pair: 1F600 less 10000 is F600,
    // which splits into D83D and DE00, or the bytes 3D D8 00 DE.
    pane.AddRecord(0, QStringLiteral("b"), QString::fromUtf8("\xF0\x9F\x98\x80"));  // U+1F600
    QVERIFY(pane.SaveLog(path));
    const QByteArray t0 = pane.CellText(0, 1).toLatin1();
    const QByteArray t1 = pane.CellText(1, 1).toLatin1();
    // Byte arrays containing a zero are built with an explicit length, as the plain constructor
    // would stop at the first zero byte.
    QCOMPARE(ReadAll(path), QByteArray("\xFF\xFE", 2) + Utf16Le("a\t") + Utf16Le(t0.constData()) +
                                Utf16Le("\t") + QByteArray("\xE9\x00", 2) + Utf16Le("\r\nb\t") +
                                Utf16Le(t1.constData()) + Utf16Le("\t") +
                                QByteArray("\x3D\xD8\x00\xDE", 4) + Utf16Le("\r\n"));
  }

  void saveLogFailsSilently() {
    QTemporaryDir dir;
    COutputWnd pane;
    pane.AddRecord(0, QStringLiteral("a"), QStringLiteral("b"));
    QVERIFY(!pane.SaveLog(dir.filePath(QStringLiteral("missing/folder/out.log"))));
    QVERIFY(!pane.SaveLog(dir.path()));  // a folder
    // A failed save must not create the missing folder on the way.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
  }

  void saveLogAsAsksForTheFile() {
    QTemporaryDir dir;
    COutputWnd pane;
    pane.AddRecord(1, QStringLiteral("Scan"), QStringLiteral("done"));
    QString proposed;
    QStringList filters;
    // SaveLogAs blocks in the dialog's own event loop, so the timer is queued beforehand and fires
    // inside it. The captured locals are still alive then, because the call returns only after the
    // dialog is accepted.
    QTimer::singleShot(0, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
      filters = dialog->nameFilters();
      dialog->selectFile(dir.filePath(QStringLiteral("chosen")));  // the extension is added
      // QFileDialog declares accept as protected, while QDialog has it public. The cast gives
      // access, and being virtual the call still runs the file dialog's version.
      static_cast<QDialog*>(dialog)->accept();
    });
    pane.SaveLogAs();
    QCOMPARE(proposed, QStringLiteral("mendora.log"));
    QCOMPARE(filters, (QStringList{"Log Files (*.log)", "All Files (*)"}));
    const QByteArray saved = ReadAll(dir.filePath(QStringLiteral("chosen.log")));
    QVERIFY(saved.startsWith(QByteArray("\xFF\xFE", 2) + Utf16Le("Scan\t")));
    QVERIFY(saved.endsWith(Utf16Le("\tdone\r\n")));
  }

  void contextMenuOnlyWithASelectedRow_data() {
    QTest::addColumn<bool>("withPack");
    QTest::newRow("menu 333 of the pack") << true;
    QTest::newRow("a pack without it: the commands' texts") << false;
  }
  void contextMenuOnlyWithASelectedRow() {
    QFETCH(bool, withPack);
    // The default-constructed pack has no menu 333, so the second data row shows the commands'
    // fallback texts, "#" and the command number.
    lang::LanguagePack::SetCurrent(withPack ? EnglishPack() : lang::LanguagePack());
    COutputWnd pane;
    pane.resize(600, 200);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.AddRecord(0, QStringLiteral("a"), QStringLiteral("one"));
    pane.AddRecord(0, QStringLiteral("b"), QStringLiteral("two"));
    TFColorListCtrl* list = pane.list();
    const QPoint onRow = list->visualRect(list->model()->index(1, 2)).center();
    const auto rightClick = [list, onRow] {
      // The event is handled before sendEvent returns, so the popup can be checked straight
      // afterwards. This relies on the menu opening without blocking; otherwise the lines after
      // rightClick() would have to wait for it to close.
      QContextMenuEvent event(QContextMenuEvent::Mouse, onRow,
                              list->viewport()->mapToGlobal(onRow));
      QApplication::sendEvent(list->viewport(), &event);
    };
    // Starts from a known state without a selection, in which the right click must open no menu
    // even though it falls on a row.
    list->clearSelection();
    rightClick();
    QCOMPARE(QApplication::activePopupWidget(), nullptr);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onRow);
    QCOMPARE(list->GetSelectedRows(), std::vector<int>{1});
    rightClick();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    QStringList texts;
    QAction* clear = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      texts << action->text();
      // Found by its command number, because the text differs between the two data rows.
      if (action->data().toUInt() == 32844) clear = action;
    }
    const QStringList expected =
        withPack ? QStringList{"Clear", "Save log\u2026"} : QStringList{"#32844", "#32846"};
    QCOMPARE(texts, expected);
    QVERIFY(clear != nullptr);
    clear->trigger();
    menu->close();
    QCOMPARE(pane.RowCount(), 0);
    // Puts the English pack back, as the second data row leaves an empty one current for the whole
    // program.
    lang::LanguagePack::SetCurrent(EnglishPack());
  }
};

}  // namespace mendora::widgets

QTEST_MAIN(mendora::widgets::OutputWndTest)
#include "output_wnd_test.moc"
