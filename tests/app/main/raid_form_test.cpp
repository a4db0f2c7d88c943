// The virtual RAID form of the properties pane, offscreen, through its real widgets: the member
// list's menu, the grid's cell selection, editor and painting, ".mndd" descriptions saved and opened through the file
// dialog (and broken ones refused with the reason), and a RAID 5 set of three members striped
// here from the HFS Plus image, built by Create, whose volume window lists what the image's does.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/raid_form_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/properties_pane.h"
#include "app/main/right_list_ctrl.h"
#include "app/main/startup.h"
#include "app/widgets/output_wnd.h"
#include "device/operation/operation.h"

namespace mendora::app {

namespace {

using widgets::CMendoraCtrlCtrl;
using widgets::CMendoraCtrlItem;

constexpr int kBlock = 65536;
constexpr int kMembers = 3;

template <typename Control>
Control* Find(QWidget* parent, std::uint32_t id) {
  return parent->findChild<Control*>(QString::number(id));
}

// Hands the file dialog that opens to choose (which picks a file and accepts it).
class FileDialogDriver : public QObject {
 public:
  explicit FileDialogDriver(QString path) : path_(std::move(path)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (chooser == nullptr || !chooser->isVisible() || chooser == handled_) return;
      handled_ = chooser;
      ++shown;
      chooser->selectFile(path_);
      QMetaObject::invokeMethod(chooser, "accept");
    });
    timer_.start(10);
  }
  int shown = 0;

 private:
  QString path_;
  QTimer timer_;
  QFileDialog* handled_ = nullptr;
};

// A main window with the image and the three members opened, and a new virtual RAID set whose
// member list holds the members in order.
class Window {
 public:
  Window(const QString& image, const QStringList& members) : frame(DeviceList{}) {
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    tree()->OpenImages({image});
    tree()->OpenImages({members.begin(), members.end()});
    frame.Action(res::kCmdNewVirtualRaid)->trigger();
    QVERIFY(frame.currentRaid != nullptr);
    for (int i = 0; i < members.size(); ++i) {
      const QModelIndex index = tree()->IndexOf(Medium(members[i]));
      tree()->selectionModel()->select(index, (i == 0 ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                                                  QItemSelectionModel::Rows);
    }
    tree()->OnCommand(res::kCmdAddToVirtualRaid);
    QCOMPARE(form()->memberList()->topLevelItemCount(), members.size());
    // The pane is docked beside the trees; give the form room for its grid.
    form()->window()->resize(1200, 800);
  }
  CMendoraLeftTreeCtrl* tree() const { return frame.DeviceWindow()->tree(); }
  CRaidFormDlg* form() const { return frame.propertiesPane()->raidFormDlg(); }
  CEditListCtrl* grid() const { return form()->grid(); }
  QComboBox* combo(std::uint32_t id) const { return Find<QComboBox>(form(), id); }
  QLineEdit* edit(std::uint32_t id) const { return Find<QLineEdit>(form(), id); }
  CMendoraCtrlItem* Medium(const QString& name) const {
    for (CMendoraCtrlItem* item = tree()->GetRootItem(); item; item = tree()->GetNextSiblingItem(item))
      if (tree()->GetItemText(item, 0) == name) return item;
    return nullptr;
  }
  QStringList Messages(const char* kind) const {
    QStringList rows;
    for (int r = 0; r < frame.output()->RowCount(); ++r)
      if (frame.output()->CellText(r, 0) == QLatin1String(kind)) rows << frame.output()->CellText(r, 2);
    return rows;
  }
  QStringList Cells() const {
    QStringList cells;
    for (int r = 0; r < grid()->rowCount(); ++r)
      for (int c = 0; c < grid()->columnCount(); ++c) cells << grid()->item(r, c)->text();
    return cells;
  }
  void ClickCell(int row, int column) const {
    const QModelIndex index = grid()->model()->index(row, column);
    grid()->scrollTo(index);
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, grid()->visualRect(index).center());
  }

  CMainFrame frame;
};

// A volume window's folder tree, depth first, each folder followed by its file list's rows
// with every column: what the window shows of the volume.
QStringList Listing(CMendoraLeftTreeCtrl& tree, CMendoraRightListCtrl& list, CMendoraCtrlItem* first,
                    const QString& prefix = {}) {
  QStringList lines;
  for (CMendoraCtrlItem* item = first; item != nullptr; item = tree.GetNextSiblingItem(item)) {
    const QString path = prefix + u'/' + tree.GetItemText(item, 0).normalized(QString::NormalizationForm_C);
    lines << path;
    tree.ExpandFolder(item);
    tree.ListFolder(item);
    if (!QTest::qWaitFor([&] { return !tree.running(); }, 60000)) return {QStringLiteral("timed out")};
    for (CMendoraCtrlItem* row = list.GetRootItem(); row != nullptr; row = list.GetNextSiblingItem(row)) {
      QStringList columns;
      for (int column = 0; column < list.GetColumnCount(); ++column)
        if (!list.isColumnHidden(column)) columns << list.GetItemText(row, column);
      lines << QStringLiteral("  ") + columns.join(u'|');
    }
    lines << Listing(tree, list, tree.GetChildItem(item), path);
  }
  return lines;
}

}  // namespace

class RaidFormTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString image_;
  QStringList members_;

  // Selects the medium's first HFS Plus partition in the device tree and opens its volume
  // window; its listing once the analysis is done.
  QStringList VolumeListing(Window& w, const QString& medium) {
    CMendoraLeftTreeCtrl* devices = w.tree();
    CMendoraCtrlItem* item = w.Medium(medium);
    if (item == nullptr) return {QStringLiteral("no medium ") + medium};
    CMendoraCtrlItem* partition = devices->GetChildItem(item);
    while (partition != nullptr && !devices->GetItemText(partition, 2).contains(QLatin1String("HFS")))
      partition = devices->GetNextSiblingItem(partition);
    if (partition == nullptr) return {QStringLiteral("no HFS+ partition on ") + medium};
    devices->SelectItem(partition);
    const std::size_t before = w.frame.Documents().size();
    devices->OpenVolumeWindow();
    if (w.frame.Documents().size() != before + 1) return {QStringLiteral("no volume window")};
    CMendoraDocWnd* volume = w.frame.Documents().back();
    CMendoraLeftTreeCtrl* tree = volume->tree();
    if (!QTest::qWaitFor([&] { return !tree->running(); }, 60000)) return {QStringLiteral("timed out")};
    return Listing(*tree, *volume->fileList(), tree->GetRootItem());
  }

 private slots:
  void initTestCase() {
    QString error;
    QVERIFY2(LoadLanguage(QStringLiteral(MENDORA_BIN_DIR), &error), qPrintable(error));
    const QString fixture = qEnvironmentVariable("MENDORA_FIXTURES") + QStringLiteral("/hfs/hfsplus.iso");
    QFile file(fixture);
    if (!file.open(QIODevice::ReadOnly)) QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    // The image padded to whole stripes of two data blocks, so that the set is the image.
    QByteArray image = file.readAll();
    image.append(QByteArray((2 * kBlock - image.size() % (2 * kBlock)) % (2 * kBlock), '\0'));
    image_ = dir_.filePath(QStringLiteral("hfsplus.img"));
    QFile copy(image_);
    QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(image) == image.size());
    copy.close();
    // RAID 5 left-symmetric: parity rotating from the last member leftwards, the data of a
    // stripe starting on the member after the parity.
    const int stripes = static_cast<int>(image.size() / (2 * kBlock));
    std::vector<QByteArray> members(kMembers, QByteArray(stripes * kBlock, '\0'));
    for (int s = 0; s < stripes; ++s) {
      const int parity = kMembers - 1 - s % kMembers;
      for (int i = 0; i < 2; ++i) {
        const int disk = (parity + 1 + i) % kMembers;
        for (int b = 0; b < kBlock; ++b) {
          const char v = image[(s * 2 + i) * kBlock + b];
          members[disk][s * kBlock + b] = v;
          members[parity][s * kBlock + b] = static_cast<char>(members[parity][s * kBlock + b] ^ v);
        }
      }
    }
    for (int i = 0; i < kMembers; ++i) {
      members_ << dir_.filePath(QStringLiteral("member%1.img").arg(i));
      QFile out(members_.back());
      QVERIFY(out.open(QIODevice::WriteOnly) && out.write(members[i]) == members[i].size());
    }
  }
  void cleanup() {
    QCOMPARE(g_operationBusy.load(), 0);
    g_cancelRequest.store(0);
  }

  // Down and Up of the member menu move a member and its missing mark (not past the ends) and
  // leave the grid as it is; with every member missing the build fails; Delete removes every
  // selected member. Without a selected member there is no menu.
  void memberMenu() {
    Window w(image_, members_);
    QTreeWidget* list = w.form()->memberList();
    w.combo(res::kCtlRaidType)->setCurrentIndex(2);
    const QStringList cells = w.Cells();
    auto names = [&] {
      QStringList rows;
      for (int r = 0; r < list->topLevelItemCount(); ++r)
        rows << list->topLevelItem(r)->text(0) + (list->topLevelItem(r)->checkState(0) == Qt::Checked ? "*" : "");
      return rows;
    };
    auto run = [&](std::initializer_list<int> rows, std::uint32_t id) {
      list->clearSelection();
      for (int row : rows) list->topLevelItem(row)->setSelected(true);
      std::unique_ptr<QMenu> menu = w.form()->MemberMenu();
      QVERIFY(menu != nullptr);
      for (QAction* action : menu->actions())
        if (action->data().toUInt() == id) action->trigger();
    };
    list->clearSelection();
    QVERIFY(w.form()->MemberMenu() == nullptr);
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    run({0}, res::kCmdRaidMemberUp);
    run({2}, res::kCmdRaidMemberDown);
    QCOMPARE(names(), (QStringList{members_[0] + "*", members_[1], members_[2]}));
    run({0}, res::kCmdRaidMemberDown);
    QCOMPARE(names(), (QStringList{members_[1], members_[0] + "*", members_[2]}));
    QCOMPARE(QString::fromStdString(w.frame.raidMembers[1]->displayName), members_[0]);
    run({1}, res::kCmdRaidMemberUp);
    QCOMPARE(names(), (QStringList{members_[0] + "*", members_[1], members_[2]}));
    QCOMPARE(w.Cells(), cells);

    for (int r = 0; r < kMembers; ++r) list->topLevelItem(r)->setCheckState(0, Qt::Checked);
    Find<QPushButton>(w.form(), res::kCtlRaidCreate)->click();
    QVERIFY(w.Messages("error").back().startsWith(lang::Tr(res::kStrRaidBuildFailed)));
    QVERIFY(w.tree()->GetChildItem(w.Medium(QString::fromStdString(w.frame.currentRaid->displayName))) == nullptr);

    run({0, 2}, res::kCmdRaidMemberDelete);
    QCOMPARE(names(), (QStringList{members_[1] + "*"}));
    QCOMPARE(w.frame.raidMembers.size(), std::size_t{1});
    QCOMPARE(w.Cells(), cells);
  }

  // The type, the parity layout and the delay regenerate the grid (the delay counting for
  // type 4 only, text that is no number as 0); without members the grid stays as it is.
  void regeneration() {
    Window w(image_, members_);
    struct Step {
      std::uint32_t control;
      QString value;
      QStringList cells;
    };
    const QStringList rotating = {"0", "1", "P", "3", "P", "2", "P", "4", "5"};
    const Step steps[] = {
        {res::kCtlRaidType, "4", {"0", "1", "P"}},  // delay 16: 48 rows, the first shown
        {res::kCtlRaidDelay, "2", {"0", "1", "P", "2", "3", "P", "5", "P", "4", "7", "P", "6", "P", "8", "9", "P", "10", "11"}},
        {res::kCtlRaidParity, "2", {"P", "0", "1", "P", "2", "3", "5", "P", "4", "7", "P", "6", "8", "9", "P", "10", "11", "P"}},
        {res::kCtlRaidDelay, "x", {"D", "D", "D", "D", "D", "D", "D", "D", "D"}},
        {res::kCtlRaidParity, "0", {"D", "D", "D", "D", "D", "D", "D", "D", "D"}},
        {res::kCtlRaidType, "2", rotating},
        {res::kCtlRaidDelay, "5", rotating},
    };
    for (const Step& step : steps) {
      if (step.control == res::kCtlRaidDelay)
        w.edit(step.control)->setText(step.value);
      else
        w.combo(step.control)->setCurrentIndex(step.value.toInt());
      QCOMPARE(w.Cells().mid(0, step.cells.size()), step.cells);
    }
    QCOMPARE(w.grid()->rowCount(), 3);
    w.frame.Action(res::kCmdNewVirtualRaid)->trigger();
    QCOMPARE(w.form()->memberList()->topLevelItemCount(), 0);
    w.combo(res::kCtlRaidType)->setCurrentIndex(1);
    QCOMPARE(w.Cells(), rotating);
  }

  // A click selects a cell, a second one on it opens the editor, a click beside the cells
  // clears the selection; what is typed into the editor obeys its rules, and an editor left
  // empty keeps the cell's text. The cell at row 1, column 0 of the RAID 5 grid holds "3".
  void gridEditor_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cell");
    QTest::newRow("three digits") << "123" << "3";
    QTest::newRow("two digits") << "45" << "45";
    QTest::newRow("capital P replaces") << "12P" << "P";
    QTest::newRow("capital Q then a digit") << "Q7" << "7";
    QTest::newRow("lower-case p ignored") << "p" << "3";
    QTest::newRow("digit then letters ignored") << "1pxq" << "1";
    QTest::newRow("any character empties two") << "12x" << "3";
  }
  void gridEditor() {
    QFETCH(QString, typed);
    QFETCH(QString, cell);
    Window w(image_, members_);
    w.combo(res::kCtlRaidType)->setCurrentIndex(2);
    QCOMPARE(w.grid()->rowCount(), 3);
    QCOMPARE(w.grid()->item(1, 0)->text(), QStringLiteral("3"));

    w.ClickCell(1, 0);
    QCOMPARE(std::make_pair(w.grid()->selectedRow(), w.grid()->selectedColumn()), std::make_pair(1, 0));
    QVERIFY(!w.grid()->editing());
    w.ClickCell(1, 0);
    QVERIFY(w.grid()->editing());
    auto* editor = w.grid()->findChild<CItemEdit*>();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), QStringLiteral("3"));
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!w.grid()->editing());
    QCOMPARE(w.grid()->item(1, 0)->text(), cell);
    QCOMPARE(w.form()->Form().grid.rows[1][0], cell.toStdString());

    // Below the last row: the selection goes.
    QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, w.grid()->viewport()->height() - 3));
    QCOMPARE(w.grid()->selectedRow(), -1);
  }

  // Parity cells are painted in their colour, data cells not; the selected cell's focus
  // rectangle is filled with the highlight while the grid has the focus.
  void gridPainting() {
    Window w(image_, members_);
    w.combo(res::kCtlRaidType)->setCurrentIndex(2);
    w.grid()->setFocus();
    w.ClickCell(0, 0);
    const QImage shot = w.grid()->viewport()->grab().toImage();
    auto pixel = [&](int row, int column, int dx) {
      const QRect r = w.grid()->visualRect(w.grid()->model()->index(row, column));
      return shot.pixelColor(r.left() + dx, r.center().y() + r.height() / 4);
    };
    QCOMPARE(pixel(0, 2, w.grid()->columnWidth(2) - 4), QColor(228, 175, 103));
    QCOMPARE(pixel(0, 1, w.grid()->columnWidth(1) - 4), w.grid()->palette().base().color());
    QCOMPARE(pixel(0, 0, 3), w.grid()->palette().highlight().color());
  }

  // Save writes the parameters and the grid, a cell edited by hand included; after the form
  // is changed, Open brings back the parameters and the grid, and the members stay.
  void descriptionRoundTrip() {
    Window w(image_, members_);
    w.combo(res::kCtlRaidType)->setCurrentIndex(2);
    w.combo(res::kCtlRaidBlockSize)->setCurrentIndex(9);
    w.edit(res::kCtlRaidOffset)->setText(QStringLiteral("1048576"));
    w.grid()->item(2, 1)->setText(QStringLiteral("7"));
    const QString path = dir_.filePath(QStringLiteral("layout.mndd"));
    QFile::remove(path);
    {
      FileDialogDriver driver(path);
      Find<QPushButton>(w.form(), res::kCtlRaidSave)->click();
      QCOMPARE(driver.shown, 1);
    }
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2),
             QStringLiteral("3\t2\t0\t9\t1048576\t16\t;0\t1\tP\t;3\tP\t2\t;P\t7\t5\t;"));
    QVERIFY(!bytes.contains("member"));

    const QStringList cells = w.Cells();
    w.combo(res::kCtlRaidType)->setCurrentIndex(0);
    w.combo(res::kCtlRaidParity)->setCurrentIndex(3);
    w.combo(res::kCtlRaidBlockSize)->setCurrentIndex(0);
    w.edit(res::kCtlRaidOffset)->setText(QStringLiteral("0"));
    w.edit(res::kCtlRaidDelay)->setText(QStringLiteral("2"));
    QVERIFY(w.Cells() != cells);
    {
      FileDialogDriver driver(path);
      Find<QPushButton>(w.form(), res::kCtlRaidOpen)->click();
      QCOMPARE(driver.shown, 1);
    }
    QCOMPARE(w.combo(res::kCtlRaidType)->currentIndex(), 2);
    QCOMPARE(w.combo(res::kCtlRaidParity)->currentIndex(), 0);
    QCOMPARE(w.combo(res::kCtlRaidBlockSize)->currentText(), QStringLiteral("256 KB"));
    QCOMPARE(w.edit(res::kCtlRaidOffset)->text(), QStringLiteral("1048576"));
    QCOMPARE(w.edit(res::kCtlRaidDelay)->text(), QStringLiteral("16"));
    QCOMPARE(w.Cells(), cells);
    QCOMPARE(w.form()->memberList()->topLevelItemCount(), kMembers);
    QVERIFY(w.Messages("error").isEmpty());
  }

  // A file that is not a whole description: the fields before the fault are taken, an error
  // names the file and the fault, and a grid the file does not reach is kept.
  void brokenDescription_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("gridKept");
    QTest::newRow("no header") << "not a layout" << "there is no header record" << 1 << true;
    QTest::newRow("header cut before the delay") << "3\t2\t0\t9\t0;" << "the header ends before the TAB after its offset"
                                                  << 2 << true;
    QTest::newRow("last row cut") << "3\t2\t0\t7\t0\t16\t;0\t1\tP\t;3\tP" << "the last row record is incomplete" << 2
                                  << false;
  }
  void brokenDescription() {
    QFETCH(QString, text);
    QFETCH(QString, problem);
    QFETCH(int, type);
    QFETCH(bool, gridKept);
    Window w(image_, members_);
    w.combo(res::kCtlRaidType)->setCurrentIndex(1);
    const QStringList cells = w.Cells();
    const QString path = dir_.filePath(QStringLiteral("broken.mndd"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    file.close();
    QVERIFY(!w.form()->LoadDescriptionFrom(path));
    const QStringList errors = w.Messages("error");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.front().contains(path) && errors.front().endsWith(problem), qPrintable(errors.front()));
    QCOMPARE(w.combo(res::kCtlRaidType)->currentIndex(), type);
    QCOMPARE(w.Cells() == cells, gridKept);
    if (!gridKept) QCOMPARE(w.Cells(), (QStringList{"0", "1", "P", "3", "", ""}));

    QVERIFY(!w.form()->LoadDescriptionFrom(dir_.filePath(QStringLiteral("absent.mndd"))));
    QVERIFY(w.Messages("error").back().endsWith(QStringLiteral("No such file or directory")));
  }

  // The set built from the form is the image: its HFS Plus partition's volume window shows
  // the same folders and files as the image's, also with a member marked missing.
  void raid5SetListsTheOriginalVolume_data() {
    QTest::addColumn<int>("missing");
    QTest::newRow("all members") << -1;
    QTest::newRow("member 0 missing") << 0;
  }
  void raid5SetListsTheOriginalVolume() {
    QFETCH(int, missing);
    Window w(image_, members_);
    w.combo(res::kCtlRaidType)->setCurrentIndex(2);
    QCOMPARE(w.combo(res::kCtlRaidBlockSize)->currentText(), QStringLiteral("64 KB"));
    if (missing >= 0) w.form()->memberList()->topLevelItem(missing)->setCheckState(0, Qt::Checked);
    Find<QPushButton>(w.form(), res::kCtlRaidCreate)->click();
    QVERIFY(w.Messages("error").isEmpty());
    QCOMPARE(w.frame.currentRaid->sizeBytes, std::uint64_t(QFileInfo(image_).size()));
    // The information list shows the set just built, not the medium clicked before.
    widgets::CMendoraCtrlCtrl* info = w.frame.DeviceWindow()->infoList();
    QStringList rows;
    for (CMendoraCtrlItem* r = info->GetRootItem(); r; r = info->GetNextSiblingItem(r))
      rows << info->GetItemText(r, 0) + u'=' + info->GetItemText(r, 1);
    QVERIFY2(rows.contains(lang::Tr(res::kStrMediumName) + u'=' + QString::fromStdString(w.frame.currentRaid->displayName)) &&
                 rows.contains(lang::Tr(res::kStrMediumPartitions) + u'=' +
                               QString::number(w.frame.currentRaid->partitions.size())),
             qPrintable(rows.join(u'\n')));

    const QStringList original = VolumeListing(w, image_);
    QVERIFY2(original.size() > 4, qPrintable(original.join(u'\n')));
    const QStringList set = VolumeListing(w, QString::fromStdString(w.frame.currentRaid->displayName));
    QCOMPARE(set, original);
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::RaidFormTest)
#include "raid_form_test.moc"
