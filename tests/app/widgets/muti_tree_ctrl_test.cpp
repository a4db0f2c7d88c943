// The tri-state check tree driven by clicks on its state images and the space bar.
#include <QtTest>

#include "app/widgets/muti_tree_ctrl.h"

using mendora::CMutiTreeCtrl;

namespace {

// root
//   a: a1, a2 (x, y), n (no check box: z)
//   b
struct Tree {
  CMutiTreeCtrl tree;
  QTreeWidgetItem *root, *a, *a1, *a2, *x, *y, *n, *z, *b;

  Tree() {
    tree.SetStateImages(CMutiTreeCtrl::CheckStateImages(tree));
    root = Add(nullptr, "root");
    a = Add(root, "a");
    a1 = Add(a, "a1");
    a2 = Add(a, "a2");
    x = Add(a2, "x");
    y = Add(a2, "y");
    n = Add(a, "n", CMutiTreeCtrl::kNoCheckBox);
    z = Add(n, "z");
    b = Add(root, "b");
    tree.expandAll();
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
  }
  QTreeWidgetItem* Add(QTreeWidgetItem* parent, const char* name,
                       int state = CMutiTreeCtrl::kUnchecked) {
    auto* item = parent == nullptr ? new QTreeWidgetItem(&tree) : new QTreeWidgetItem(parent);
    item->setText(0, QString::fromLatin1(name));
    tree.SetItemState(item, state);
    return item;
  }
  // A left click on the item's state image, found by scanning its row.
  void ClickImage(QTreeWidgetItem* item) {
    const QRect row = tree.visualItemRect(item);
    for (int px = row.left(); px < row.right(); ++px) {
      const QPoint at(px, row.center().y());
      if (tree.StateImageAt(at) == item) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
        return;
      }
    }
    QFAIL("no state image in the row");
  }
  std::vector<int> States() const {
    std::vector<int> s;
    for (QTreeWidgetItem* i : {root, a, a1, a2, x, y, n, z, b}) s.push_back(tree.GetItemState(i));
    return s;
  }
};

}  // namespace

class MutiTreeCtrlTest : public QObject {
  Q_OBJECT
 private slots:
  void ClicksPropagateDownAndUp() {
    Tree t;
    constexpr int U = CMutiTreeCtrl::kUnchecked, P = CMutiTreeCtrl::kPartlyChecked,
                  C = CMutiTreeCtrl::kChecked;
    // One checked among unchecked siblings: every ancestor partly checked.
    t.ClickImage(t.a1);
    QVERIFY(t.tree.lastClickOnStateImage());
    QCOMPARE(t.States(), (std::vector<int>{P, P, C, U, U, U, 0, U, U}));
    // The last sibling with a check box checked (n has none): the parent is checked, which
    // changes only the parent itself, not its other descendants.
    t.ClickImage(t.a2);
    QCOMPARE(t.States(), (std::vector<int>{P, C, C, C, C, C, 0, U, U}));
    t.ClickImage(t.b);
    QCOMPARE(t.States(), (std::vector<int>{C, C, C, C, C, C, 0, U, C}));
    // Unchecking a leaf: each ancestor partly checked.
    t.ClickImage(t.x);
    QCOMPARE(t.States(), (std::vector<int>{P, P, C, P, U, C, 0, U, C}));
    // Partly checked toggles to checked, down to every descendant with a check box, also below
    // the item without one, which keeps its own.
    t.ClickImage(t.root);
    QCOMPARE(t.States(), (std::vector<int>{C, C, C, C, C, C, 0, C, C}));
    t.ClickImage(t.root);
    QCOMPARE(t.States(), (std::vector<int>{U, U, U, U, U, U, 0, U, U}));
  }

  void ClickOnTextOrNoCheckBoxChangesNothing() {
    Tree t;
    const std::vector<int> before = t.States();
    const QRect row = t.tree.visualItemRect(t.a1);
    QTest::mouseClick(t.tree.viewport(), Qt::LeftButton, {},
                      QPoint(row.right() - 2, row.center().y()));
    QVERIFY(!t.tree.lastClickOnStateImage());
    QCOMPARE(t.tree.currentItem(), t.a1);  // the default handling selected it
    const QRect noBox = t.tree.visualItemRect(t.n);
    for (int px = noBox.left(); px < noBox.right(); px += 2)
      QVERIFY(t.tree.StateImageAt(QPoint(px, noBox.center().y())) == nullptr);
    QCOMPARE(t.States(), before);
  }

  void SpaceTogglesTheCurrentItem() {
    Tree t;
    t.tree.setFocus();
    t.tree.setCurrentItem(t.a2);
    QTest::keyClick(&t.tree, Qt::Key_Space);
    QCOMPARE(t.tree.GetItemState(t.a2), CMutiTreeCtrl::kChecked);
    QCOMPARE(t.tree.GetItemState(t.y), CMutiTreeCtrl::kChecked);
    QCOMPARE(t.tree.GetItemState(t.a), CMutiTreeCtrl::kPartlyChecked);
    QTest::keyClick(&t.tree, Qt::Key_Space);
    QCOMPARE(t.tree.GetItemState(t.a2), CMutiTreeCtrl::kUnchecked);
    QCOMPARE(t.tree.GetItemState(t.a), CMutiTreeCtrl::kUnchecked);
    // No check box: the space bar leaves the states alone.
    t.tree.setCurrentItem(t.n);
    const std::vector<int> before = t.States();
    QTest::keyClick(&t.tree, Qt::Key_Space);
    QCOMPARE(t.States(), before);
    // Other keys keep their default meaning.
    t.tree.setCurrentItem(t.a1);
    QTest::keyClick(&t.tree, Qt::Key_Down);
    QCOMPARE(t.tree.currentItem(), t.a2);
  }
};

QTEST_MAIN(MutiTreeCtrlTest)
#include "muti_tree_ctrl_test.moc"
