// The tree-list control on a real view, offscreen: columns and hidden texts, insertion order and
// sorted insertion, colours and images as drawn, check marks clicked with the mouse, deletion,
// hit test and multi-selection, the mouse signals, the model's consistency under Qt's model
// tester, and a fill of 150,000 rows that keeps the view's state.
#include "app/widgets/tree_list_ctrl.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QtTest>

#include "app/widgets/tree_list_model.h"

namespace mendora::widgets {

namespace {

// Exposes what the view's delegate uses to place a check box.
class ProbeTree : public CMendoraCtrlCtrl {
 public:
  using CMendoraCtrlCtrl::CMendoraCtrlCtrl;
  // Asks the style where it would draw the check box, in viewport coordinates, so a test can click
  // the box itself. The item has to be laid out first: its ancestors expanded and the tree shown,
  // otherwise visualRect gives no usable rectangle to start from.
  QRect CheckBoxRect(CMendoraCtrlItem* item) {
    // initStyleOption is protected in QStyledItemDelegate; the using declaration makes it callable
    // here. This local delegate stands in for the view's own, so the rectangle is right only while
    // both fill in the option the same way.
    struct Delegate : QStyledItemDelegate {
      using QStyledItemDelegate::initStyleOption;
    } delegate;
    const QModelIndex index = IndexOf(item);
    QStyleOptionViewItem option;
    // The view's settings go in first, then the row's rectangle, then the index's own data. The
    // last step sets the check indicator feature from the model's check state; without it the
    // style has no box to place.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    delegate.initStyleOption(&option, index);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
  }
};

// Collects one level only, following the sibling links in display order. A null parent means the
// top level, and a parent without children gives an empty list.
QStringList Texts(const CMendoraCtrlCtrl& tree, const CMendoraCtrlItem* parent, int column = 0) {
  QStringList texts;
  for (CMendoraCtrlItem* item = tree.GetChildItem(parent); item != nullptr;
       item = tree.GetNextSiblingItem(item)) {
    texts << tree.GetItemText(item, column);
  }
  return texts;
}

// Needed before anything that depends on layout, painting or mouse positions. A QVERIFY that fails
// in here marks the test as failed but returns only from this helper, so the calling test carries
// on.
void ShowTree(CMendoraCtrlCtrl& tree) {
  tree.resize(480, 360);
  tree.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tree));
}

// Pixels of the row's rectangle in the viewport that are clearly the given colour.
int CountPixels(CMendoraCtrlCtrl& tree, CMendoraCtrlItem* item, QColor colour) {
  const QImage image = tree.viewport()->grab().toImage();
  // visualRect covers just the cell of column 0. Widening it to the whole viewport brings in the
  // other columns and the indentation, so colour in any part of the row counts.
  QRect row = tree.visualRect(tree.IndexOf(item, 0));
  row.setLeft(0);
  row.setRight(tree.viewport()->width() - 1);
  int n = 0;
  for (int y = row.top(); y <= row.bottom(); ++y) {
    for (int x = row.left(); x <= row.right(); ++x) {
      // The grabbed image is in device pixels while the row is in logical ones. With a scale of 2,
      // a viewport 480 wide gives an image 960 wide and x = 100 reads pixel 200. The count
      // therefore stays in logical pixels whatever the scale.
      const QColor c = image.pixelColor(x * image.width() / tree.viewport()->width(),
                                        y * image.height() / tree.viewport()->height());
      // Each channel may be off by up to 49, which lets in some of the blended pixels at glyph
      // edges. For pure red, (210, 40, 40) counts and (200, 0, 0) does not, its red being 55 away.
      // The bool adds 0 or 1.
      n += std::abs(c.red() - colour.red()) < 50 && std::abs(c.green() - colour.green()) < 50 &&
           std::abs(c.blue() - colour.blue()) < 50;
    }
  }
  return n;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after. Every test builds its own tree, so none depends on what another
// left behind.
class TreeListCtrlTest : public QObject {
  Q_OBJECT

 private slots:
  void columnsTextsAndNavigation() {
    CMendoraCtrlCtrl tree;
    QCOMPARE(tree.InsertColumn(QStringLiteral("Name"), 200), 0);
    // InsertColumn returns the new column's index. A width of 0 hides the column, yet it still
    // counts and keeps its header text.
    QCOMPARE(tree.InsertColumn(QStringLiteral("find"), 0), 1);
    QCOMPARE(tree.InsertColumn(QStringLiteral("label"), 0), 2);
    QCOMPARE(tree.GetColumnCount(), 3);
    QCOMPARE(tree.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("find"));
    QVERIFY(!tree.isColumnHidden(0));
    QVERIFY(tree.isColumnHidden(1));
    QVERIFY(tree.isColumnHidden(2));
    QCOMPARE(tree.columnWidth(0), 200);

    CMendoraCtrlItem* a = tree.InsertItem(QStringLiteral("A"));
    CMendoraCtrlItem* b = tree.InsertItem(QStringLiteral("B"));
    CMendoraCtrlItem* a1 = tree.InsertItem(QStringLiteral("a1"), a);
    QVERIFY(a != nullptr && b != nullptr && a1 != nullptr);
    // A hidden column keeps a record's address as text, unchanged.
    tree.SetItemText(a1, 1, QStringLiteral("140737488355328"));
    QCOMPARE(tree.GetItemText(a1, 1), QStringLiteral("140737488355328"));
    QCOMPARE(tree.GetItemText(a1, 2), QString());
    // Column 9 does not exist. Reading it gives an empty string, the same as column 2 above, which
    // exists but has no text yet.
    QCOMPARE(tree.GetItemText(a1, 9), QString());
    tree.SetItemText(a1, 2, QStringLiteral("1"));
    QCOMPARE(tree.GetItemText(a1, 2), QStringLiteral("1"));
    QCOMPARE(tree.GetItemText(a1, 1), QStringLiteral("140737488355328"));
    QCOMPARE(tree.model()->data(tree.IndexOf(a1, 1)).toString(), QStringLiteral("140737488355328"));
    // A width above 0 brings a hidden column back into view.
    tree.SetColumnWidth(1, 50);
    QVERIFY(!tree.isColumnHidden(1));
    QCOMPARE(tree.columnWidth(1), 50);

    const int anchor = 7;
    // The record is a kind together with an untyped address, so any object will do here; only the
    // address is compared and it must come back unchanged.
    tree.SetItemRecord(a1, {ItemRecord::Kind::FileType, &anchor});
    QCOMPARE(tree.GetItemRecord(a1).kind, ItemRecord::Kind::FileType);
    QCOMPARE(tree.GetItemRecord(a1).record, static_cast<const void*>(&anchor));
    QCOMPARE(tree.GetItemRecord(b).kind, ItemRecord::Kind::None);

    // The root item is the first top-level item, not an invisible parent of them all. Top-level
    // items accordingly report a null parent, and a null parent in GetChildCount means the top
    // level.
    QCOMPARE(tree.GetRootItem(), a);
    QCOMPARE(tree.GetNextSiblingItem(a), b);
    QCOMPARE(tree.GetNextSiblingItem(b), nullptr);
    QCOMPARE(tree.GetChildItem(a), a1);
    QCOMPARE(tree.GetChildItem(b), nullptr);
    QCOMPARE(tree.GetParentItem(a), nullptr);
    QCOMPARE(tree.GetParentItem(a1), a);
    QCOMPARE(tree.GetChildCount(nullptr), 2);
    QCOMPARE(tree.GetChildCount(a), 1);
    QVERIFY(tree.ItemHasChildren(a));
    QVERIFY(!tree.ItemHasChildren(b));

    // An item of another control is no parent here.
    CMendoraCtrlCtrl other;
    other.InsertColumn(QStringLiteral("Name"), 100);
    CMendoraCtrlItem* foreign = other.InsertItem(QStringLiteral("x"));
    // The insertion is refused with a null result and must leave this tree's count as it was.
    QCOMPARE(tree.InsertItem(QStringLiteral("y"), foreign), nullptr);
    QCOMPARE(tree.GetChildCount(nullptr), 2);
  }

  void sortedInsertion_data() {
    // Each entry is inserted in turn: "+name" appended, "name" at the sorted position.
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("shown");
    // Digits compare as numbers, so 2 comes before 10 although the text "10" sorts before "2".
    // Letter case is ignored, which puts "b" between "A" and "partition1".
    QTest::newRow("numbers by value, case ignored")
        << QStringList{"Partition10", "Partition2", "partition1", "b", "A"}
        << QStringList{"A", "b", "partition1", "Partition2", "Partition10"};
    // 010 and 10 have the same value, as do File9 and file9 once case is ignored. The plain
    // character order settles such ties: '0' before '1', and 'F' before 'f'.
    QTest::newRow("leading zeros, then the plain order")
        << QStringList{"file10", "file9", "file010", "File9"}
        << QStringList{"File9", "file9", "file010", "file10"};
    // Sorted items find their place among appended ones: 3 goes before 9, and 10 goes between 9
    // and 12.
    QTest::newRow("among appended items")
        << QStringList{"+Partition9", "+Partition12", "Partition3", "Partition10"}
        << QStringList{"Partition3", "Partition9", "Partition10", "Partition12"};
    // A device's partitions, last to first: the quick-scan and file-type ones appended, the
    // partition-map ones sorted before them.
    QTest::newRow("partitions of a device")
        << QStringList{"+Partition4", "+Partition3", "Partition2", "Partition1", "Partition0"}
        << QStringList{"Partition0", "Partition1", "Partition2", "Partition4", "Partition3"};
    QTest::newRow("appended stays in insertion order")
        << QStringList{"+b", "+a", "+c"} << QStringList{"b", "a", "c"};
  }
  void sortedInsertion() {
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, shown);
    CMendoraCtrlCtrl tree;
    tree.InsertColumn(QStringLiteral("Name"), 200);
    CMendoraCtrlItem* parent = tree.InsertItem(QStringLiteral("device"));
    for (const QString& entry : inserted) {
      // The plus sign only selects the way of inserting and is cut off before the text reaches the
      // tree.
      const bool append = entry.startsWith(QLatin1Char('+'));
      QVERIFY(tree.InsertItem(append ? entry.mid(1) : entry, parent,
                              append ? InsertAt::Last : InsertAt::Sorted) != nullptr);
    }
    QCOMPARE(Texts(tree, parent), shown);
  }

  // An item whose text equals existing ones goes after them. The first column is the same for all
  // three, so the second column carries the number that tells them apart.
  void sortedInsertionKeepsEqualTextsInOrder() {
    CMendoraCtrlCtrl tree;
    tree.InsertColumn(QStringLiteral("Name"), 200);
    tree.InsertColumn(QStringLiteral("n"), 50);
    for (const char* n : {"1", "2", "3"}) {
      CMendoraCtrlItem* item = tree.InsertItem(QStringLiteral("same"), nullptr, InsertAt::Sorted);
      tree.SetItemText(item, 1, QString::fromLatin1(n));
    }
    // This item sorts before "same" and gets no text in the second column, hence the empty string
    // at the front of the expected list.
    tree.InsertItem(QStringLiteral("earlier"), nullptr, InsertAt::Sorted);
    QCOMPARE(Texts(tree, nullptr, 1), (QStringList{"", "1", "2", "3"}));
  }

  void coloursImagesAndCheckStatesAsShown() {
    CMendoraCtrlCtrl tree;
    tree.InsertColumn(QStringLiteral("Name"), 200);
    tree.InsertColumn(QStringLiteral("Size"), 200);
    // Wide letters in both columns give enough solidly coloured pixels for the counts below.
    CMendoraCtrlItem* red = tree.InsertItem(QStringLiteral("WWWWWWWWWW"));
    tree.SetItemText(red, 1, QStringLiteral("WWWWWWWWWW"));
    CMendoraCtrlItem* plain = tree.InsertItem(QStringLiteral("WWWWWWWWWW"));
    tree.SetItemText(plain, 1, QStringLiteral("WWWWWWWWWW"));
    tree.SetItemTextColor(red, QColor(255, 0, 0));
    QCOMPARE(tree.GetItemTextColor(red), QColor(255, 0, 0));
    // An invalid colour means that none was set. The model then returns no foreground value,
    // leaving the text to the view's palette.
    QVERIFY(!tree.GetItemTextColor(plain).isValid());
    // The colour belongs to the item, so column 1 reports it as well as column 0.
    QCOMPARE(tree.model()->data(tree.IndexOf(red, 1), Qt::ForegroundRole).value<QBrush>().color(),
             QColor(255, 0, 0));
    QVERIFY(!tree.model()->data(tree.IndexOf(plain, 0), Qt::ForegroundRole).isValid());
    ShowTree(tree);
    // A selected or current row is drawn with highlight colours, which would distort the pixel
    // counts.
    tree.selectionModel()->clearSelection();
    tree.setCurrentIndex({});
    QVERIFY(CountPixels(tree, red, QColor(255, 0, 0)) > 40);
    QCOMPARE(CountPixels(tree, plain, QColor(255, 0, 0)), 0);

    QPixmap green(16, 16);
    green.fill(QColor(0, 255, 0));
    QPixmap blue(16, 16);
    blue.fill(QColor(0, 0, 255));
    tree.SetImageList({QIcon(green), QIcon(blue)});
    tree.SetItemImage(plain, 1);
    // The icon is 16 by 16, at most 256 pixels of solid colour, so 100 leaves room for a smaller
    // drawing. The check is retried because the repaint may need the event loop to run.
    QTRY_VERIFY(CountPixels(tree, plain, QColor(0, 0, 255)) > 100);
    QCOMPARE(CountPixels(tree, red, QColor(0, 0, 255)), 0);
    tree.SetItemIcon(plain, QIcon(green));  // its own icon comes before the image list
    QTRY_VERIFY(CountPixels(tree, plain, QColor(0, 255, 0)) > 100);
    QCOMPARE(CountPixels(tree, plain, QColor(0, 0, 255)), 0);
    tree.SetItemImage(red, 5);  // no such image: none drawn
    QVERIFY(!tree.model()->data(tree.IndexOf(red, 0), Qt::DecorationRole).isValid());

    // Until check boxes are switched on the model returns no check state at all, and without one
    // the delegate draws no box.
    QVERIFY(!tree.model()->data(tree.IndexOf(red, 0), Qt::CheckStateRole).isValid());
    tree.SetCheckBoxes(true);
    // The control counts 0 unchecked, 1 checked, 2 partly checked. Qt has the last two the other
    // way round (PartiallyChecked is 1, Checked is 2), so the model has to translate; a plain cast
    // would swap them.
    tree.SetCheck(red, 2);
    tree.SetCheck(plain, 1);
    QCOMPARE(tree.model()->data(tree.IndexOf(red, 0), Qt::CheckStateRole).toInt(),
             static_cast<int>(Qt::PartiallyChecked));
    QCOMPARE(tree.model()->data(tree.IndexOf(plain, 0), Qt::CheckStateRole).toInt(),
             static_cast<int>(Qt::Checked));
    // Only column 0 carries a check box.
    QVERIFY(!tree.model()->data(tree.IndexOf(plain, 1), Qt::CheckStateRole).isValid());
    tree.SetCheck(plain, 3);  // not a state: ignored
    QCOMPARE(tree.GetCheck(plain), 1);
  }

  // Each click starts from the marks the previous one left, so the steps cannot be reordered or
  // removed singly.
  void checkMarksClickedPropagate() {
    ProbeTree tree;
    tree.InsertColumn(QStringLiteral("Name"), 300);
    tree.SetCheckBoxes(true);
    CMendoraCtrlItem* top = tree.InsertItem(QStringLiteral("top"));
    CMendoraCtrlItem* a = tree.InsertItem(QStringLiteral("a"), top);
    CMendoraCtrlItem* b = tree.InsertItem(QStringLiteral("b"), top);
    CMendoraCtrlItem* b1 = tree.InsertItem(QStringLiteral("b1"), b);
    CMendoraCtrlItem* b2 = tree.InsertItem(QStringLiteral("b2"), b);
    CMendoraCtrlItem* other = tree.InsertItem(QStringLiteral("other"));
    // Both levels must be open before the clicks, since an item in a collapsed branch has no
    // rectangle to click.
    tree.Expand(top);
    tree.Expand(b);
    ShowTree(tree);
    QSignalSpy changed(&tree, &CMendoraCtrlCtrl::checkChanged);
    const auto click = [&tree](CMendoraCtrlItem* item) {
      QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.CheckBoxRect(item).center());
    };
    // The order is top, a, b, b1, b2, other, and the expected lists below follow it. The last
    // value stays 0 throughout, showing that the marks do not spread to another top-level branch.
    const auto states = [&tree, &top, &a, &b, &b1, &b2, &other] {
      return QList<int>{tree.GetCheck(top), tree.GetCheck(a),  tree.GetCheck(b),
                        tree.GetCheck(b1),  tree.GetCheck(b2), tree.GetCheck(other)};
    };

    click(a);  // its sibling b differs: the ancestors are partly checked
    QCOMPARE(states(), (QList<int>{2, 1, 0, 0, 0, 0}));
    click(b);  // b's children follow; now all of top's children agree
    QCOMPARE(states(), (QList<int>{1, 1, 1, 1, 1, 0}));
    click(b1);  // b2 differs: b and top partly checked
    QCOMPARE(states(), (QList<int>{2, 1, 2, 0, 1, 0}));
    click(b);  // partly checked becomes checked
    QCOMPARE(states(), (QList<int>{1, 1, 1, 1, 1, 0}));
    // A checked item becomes unchecked and takes its whole branch with it.
    click(top);
    QCOMPARE(states(), (QList<int>{0, 0, 0, 0, 0, 0}));
    // Five clicks give five signals, although most of them changed several items. The argument is
    // the item that was clicked, not the ones that followed.
    QCOMPARE(changed.count(), 5);
    QCOMPARE(changed.last().at(0).value<CMendoraCtrlItem*>(), top);
    QCOMPARE(changed.first().at(0).value<CMendoraCtrlItem*>(), a);

    // SetCheck sets that item only.
    tree.SetCheck(b1, 1);
    // b1 now differs from its parent b, which stays at 0: no ancestor is recomputed and no signal
    // is sent, so the count remains 5.
    QCOMPARE(states(), (QList<int>{0, 0, 0, 1, 0, 0}));
    QCOMPARE(changed.count(), 5);
    // Clicking the text instead of the box selects and leaves the marks alone.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      tree.visualRect(tree.IndexOf(b2)).topRight() + QPoint(-5, 5));
    QCOMPARE(tree.GetSelectedItem(), b2);
    QCOMPARE(tree.GetCheck(b2), 0);
  }

  // Item pointers are the handles callers keep. Deleting a row must leave the pointers to the
  // other rows valid, even though those rows change position.
  void deleteKeepsOtherHandles() {
    CMendoraCtrlCtrl tree;
    tree.InsertColumn(QStringLiteral("Name"), 200);
    std::vector<CMendoraCtrlItem*> rows;
    for (int i = 0; i < 10; ++i) {
      rows.push_back(tree.InsertItem(QStringLiteral("r%1").arg(i), nullptr, InsertAt::Sorted));
    }
    CMendoraCtrlItem* child = tree.InsertItem(QStringLiteral("child"), rows[3]);
    tree.InsertItem(QStringLiteral("grandchild"), child);
    // Selecting the row first makes the deletion remove the current item, so the selection has to
    // move off it.
    tree.SelectItem(rows[3]);
    // The child and grandchild go with it. From here on rows[3] is only compared as an address and
    // not read through.
    tree.DeleteItem(rows[3]);
    tree.DeleteItem(rows[5]);
    QCOMPARE(Texts(tree, nullptr), (QStringList{"r0", "r1", "r2", "r4", "r6", "r7", "r8", "r9"}));
    QCOMPARE(tree.GetNextSiblingItem(rows[2]), rows[4]);
    QCOMPARE(tree.GetItemText(rows[9], 0), QStringLiteral("r9"));
    QVERIFY(tree.GetSelectedItem() != rows[3]);
    // The sorted position must be found among the rows that are left: r5 lands between r4 and r6.
    tree.InsertItem(QStringLiteral("r5"), nullptr, InsertAt::Sorted);
    QCOMPARE(Texts(tree, nullptr),
             (QStringList{"r0", "r1", "r2", "r4", "r5", "r6", "r7", "r8", "r9"}));
    QCOMPARE(tree.GetNextSiblingItem(rows[4])->texts[0], QStringLiteral("r5"));

    // Clearing the items keeps the columns, and the tree can be filled again straight away.
    tree.DeleteAllItems();
    QCOMPARE(tree.GetRootItem(), nullptr);
    QCOMPARE(tree.GetChildCount(nullptr), 0);
    QCOMPARE(tree.GetSelectedItem(), nullptr);
    QVERIFY(tree.GetSelectedItems().empty());
    QVERIFY(tree.InsertItem(QStringLiteral("again")) != nullptr);
    QCOMPARE(tree.GetColumnCount(), 1);
  }

  void hitTestSelectionAndMouseSignals() {
    CMendoraCtrlCtrl tree;
    tree.InsertColumn(QStringLiteral("Name"), 200);
    tree.InsertColumn(QStringLiteral("Size"), 100);
    std::vector<CMendoraCtrlItem*> rows;
    for (int i = 0; i < 6; ++i) rows.push_back(tree.InsertItem(QStringLiteral("r%1").arg(i)));
    // rows[1] starts collapsed, so this child is not on screen until the branch is expanded
    // further down.
    CMendoraCtrlItem* child = tree.InsertItem(QStringLiteral("child"), rows[1]);
    ShowTree(tree);
    // Computed afresh at each call, because expanding or collapsing a branch moves the rows below
    // it.
    const auto centre = [&tree](CMendoraCtrlItem* item, int column = 0) {
      return tree.visualRect(tree.IndexOf(item, column)).center();
    };

    QCOMPARE(tree.HitTest(centre(rows[3])), rows[3]);
    QCOMPARE(tree.HitTest(centre(rows[3], 1)), rows[3]);
    // Six rows do not fill the viewport, so a point just above its lower edge lies on no item.
    QCOMPARE(tree.HitTest(QPoint(10, tree.viewport()->height() - 2)), nullptr);

    // Each released event comes after the view has handled the click.
    QList<CMendoraCtrlItem*> currentAtRelease;
    QList<QPoint> releasedAt;
    connect(&tree, &CMendoraCtrlCtrl::leftButtonReleased, &tree, [&](const QPoint& p) {
      // Reading the selected item inside the slot shows the order of events: were the signal sent
      // before the view's own handling, this would still be the previous item.
      currentAtRelease << tree.GetSelectedItem();
      releasedAt << p;
    });
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centre(rows[4]));
    // With Control held the row is added to the selection and becomes the current one. A click in
    // the second column works on the same item as a click in the first.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(rows[2], 1));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(rows[0]));
    QCOMPARE(currentAtRelease, (QList<CMendoraCtrlItem*>{rows[4], rows[2], rows[0]}));
    QCOMPARE(releasedAt.at(1), centre(rows[2], 1));
    QCOMPARE(tree.GetSelectedItem(), rows[0]);
    // The rows were clicked in the order 4, 2, 0 and come back as 0, 2, 4.
    QCOMPARE(tree.GetSelectedItems(), (std::vector<CMendoraCtrlItem*>{rows[0], rows[2], rows[4]}));
    // Across levels, in display order.
    tree.Expand(rows[1]);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(child));
    QCOMPARE(tree.GetSelectedItems(),
             (std::vector<CMendoraCtrlItem*>{rows[0], child, rows[2], rows[4]}));

    QSignalSpy right(&tree, &CMendoraCtrlCtrl::rightButtonReleased);
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, centre(rows[5]));
    QCOMPARE(right.count(), 1);
    QCOMPARE(right.first().at(0).toPoint(), centre(rows[5]));

    // The default double click expands or collapses before the signal.
    tree.Expand(rows[1], false);
    QList<bool> expandedAtSignal;
    connect(&tree, &CMendoraCtrlCtrl::leftButtonDoubleClicked, &tree,
            [&](const QPoint&) { expandedAtSignal << tree.IsExpanded(rows[1]); });
    const auto doubleClick = [&] {
      // As a mouse does it: a click, then the double click and its release.
      QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centre(rows[1]));
      QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, centre(rows[1]));
      QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, centre(rows[1]));
    };
    doubleClick();
    doubleClick();
    QCOMPARE(expandedAtSignal, (QList<bool>{true, false}));

    // Selecting an item in a collapsed branch opens the branch.
    tree.SelectItem(child);
    QVERIFY(tree.IsExpanded(rows[1]));
    QCOMPARE(tree.GetSelectedItem(), child);
    QCOMPARE(tree.GetSelectedItems(), (std::vector<CMendoraCtrlItem*>{child}));
    QCOMPARE(tree.HitTest(centre(child)), child);
    // Null clears the current item as well as the selection.
    tree.SelectItem(nullptr);
    QCOMPARE(tree.GetSelectedItem(), nullptr);
    QVERIFY(tree.GetSelectedItems().empty());
  }

  void modelStaysConsistent() {
    CMendoraCtrlCtrl tree;
    // Attached while the model is still empty, so that every later change is checked as it is
    // signalled. A violation is reported as a failure of this test.
    QAbstractItemModelTester tester(tree.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    tree.InsertColumn(QStringLiteral("Name"), 200);
    tree.InsertColumn(QStringLiteral("find"), 0);
    CMendoraCtrlItem* top = tree.InsertItem(QStringLiteral("top"));
    std::vector<CMendoraCtrlItem*> folders;
    // The names are out of order, so rows are also inserted before existing ones. The vector keeps
    // the order of creation, not of display: folders[1] is "c", which is shown after "a".
    for (const char* name : {"m", "c", "x", "a", "k"}) {
      folders.push_back(tree.InsertItem(QString::fromLatin1(name), top, InsertAt::Sorted));
    }
    for (CMendoraCtrlItem* folder : folders) {
      for (int i = 0; i < 3; ++i) tree.InsertItem(QStringLiteral("f%1").arg(i), folder);
    }
    tree.Expand(top);
    tree.SetItemText(folders[1], 1, QStringLiteral("12345"));
    tree.SetItemTextColor(folders[2], QColor(0, 200, 0));
    tree.SetCheckBoxes(true);
    tree.SetCheckAndPropagate(folders[0], 1);
    // Unchecking one of three checked children leaves its ancestors partly checked, so this change
    // has to be signalled upwards through the tree.
    tree.SetCheckAndPropagate(tree.GetChildItem(folders[0]), 0);
    // The pointer stays in the vector but must not be used again; the same goes for folders[2]
    // below.
    tree.DeleteItem(folders[3]);
    // A fill may add columns, insert sorted rows and delete rows that existed before it began. The
    // model has to be consistent again once EndFill has run.
    tree.BeginFill();
    tree.InsertColumn(QStringLiteral("label"), 0);
    for (int i = 0; i < 50; ++i)
      tree.InsertItem(QStringLiteral("n%1").arg(i), folders[4], InsertAt::Sorted);
    tree.DeleteItem(folders[2]);
    tree.EndFill();
    QCOMPARE(tree.GetColumnCount(), 3);
    // The column was added with width 0 during the fill, and must still be hidden after it.
    QVERIFY(tree.isColumnHidden(2));
    tree.SetCheckBoxes(false);
    tree.DeleteAllItems();
    tree.InsertItem(QStringLiteral("last"));
  }

  void largeFillKeepsViewState() {
    CMendoraCtrlCtrl tree;
    tree.InsertColumn(QStringLiteral("Name"), 200);
    tree.InsertColumn(QStringLiteral("find"), 0);
    tree.InsertColumn(QStringLiteral("Size"), 100);
    CMendoraCtrlItem* folder = tree.InsertItem(QStringLiteral("folder"));
    CMendoraCtrlItem* inside = tree.InsertItem(QStringLiteral("inside"), folder);
    tree.Expand(folder);
    tree.SelectItem(inside);
    ShowTree(tree);
    // The spies are connected after the first two items, so they count only the signals of the
    // fill.
    QSignalSpy inserted(tree.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(tree.model(), &QAbstractItemModel::modelReset);

    constexpr int kRows = 150000;
    tree.BeginFill();
    for (int i = 0; i < kRows; ++i) {
      CMendoraCtrlItem* item = tree.InsertItem(QStringLiteral("file%1").arg(i));
      tree.SetItemText(item, 1, QString::number(i));
      tree.SetItemText(item, 2, QStringLiteral("1.0KB"));
    }
    // The selection can be read in the middle of a fill, before the view has heard of the new
    // rows.
    QCOMPARE(tree.GetSelectedItem(), inside);
    tree.EndFill();

    // A fill is announced as one model reset rather than row by row. A view normally drops its
    // expansion and selection on a reset, so the checks below pass only if the control restores
    // them.
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(reset.count(), 1);
    // The extra row is the folder; "inside" is its child and does not count at the top level.
    QCOMPARE(tree.GetChildCount(nullptr), kRows + 1);
    QCOMPARE(tree.model()->rowCount(), kRows + 1);
    CMendoraCtrlItem* last = tree.GetChildItem(nullptr);
    // Starts at the folder, so step i lands on "file" plus i, and 150,000 steps end on file149999.
    for (int i = 0; i < kRows; ++i) last = tree.GetNextSiblingItem(last);
    QCOMPARE(tree.GetItemText(last, 0), QStringLiteral("file149999"));
    QCOMPARE(tree.GetItemText(last, 1), QStringLiteral("149999"));
    QVERIFY(tree.IsExpanded(folder));
    QCOMPARE(tree.GetSelectedItem(), inside);
    QCOMPARE(tree.GetSelectedItems(), (std::vector<CMendoraCtrlItem*>{inside}));
    QVERIFY(tree.isColumnHidden(1));
    QCOMPARE(tree.columnWidth(0), 200);

    tree.SelectItem(last);
    // Selecting the last row has to scroll it into view, otherwise its rectangle would lie outside
    // the viewport.
    QCOMPARE(tree.HitTest(tree.visualRect(tree.IndexOf(last)).center()), last);
    QVERIFY(tree.verticalScrollBar()->value() > 0);

    // A fill that starts by deleting everything starts at the top with nothing selected.
    tree.BeginFill();
    // Deleting comes after BeginFill, so the old scroll position and selection are known when the
    // fill starts and must not be carried over to the new rows.
    tree.DeleteAllItems();
    for (int i = 0; i < 1000; ++i)
      tree.InsertItem(QStringLiteral("n%1").arg(i), nullptr, InsertAt::Sorted);
    tree.EndFill();
    QCOMPARE(tree.GetChildCount(nullptr), 1000);
    QCOMPARE(tree.GetSelectedItem(), nullptr);
    QCOMPARE(tree.verticalScrollBar()->value(), 0);
    QCOMPARE(tree.GetItemText(tree.GetRootItem(), 0), QStringLiteral("n0"));
  }
};

}  // namespace mendora::widgets

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(mendora::widgets::TreeListCtrlTest)
#include "tree_list_ctrl_test.moc"
