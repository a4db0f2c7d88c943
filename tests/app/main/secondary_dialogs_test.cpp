// The dialogs of the device tree's operations through their real controls: the region
// dialog's acceptance rule, the free-space dialog's refusal of an empty path and its result,
// the expand-detail flag, and the file-type dialog's groups, Select all, Clear all and result.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/create_region_dlg.h"
#include "app/main/dialogs/expand_detail_dlg.h"
#include "app/main/dialogs/file_type_dlg.h"
#include "app/main/dialogs/free_space_dlg.h"
#include "app/main/startup.h"
#include "app/widgets/muti_tree_ctrl.h"

namespace mendora::app {

namespace {

template <typename Control>
Control* Find(QWidget* dialog, std::uint32_t id) {
  return dialog->findChild<Control*>(QString::number(id));
}

// Clicks a button; message boxes it opens are answered with OK and their texts kept.
QStringList Press(QWidget* dialog, std::uint32_t id) {
  QStringList boxes;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->text();
      box->accept();
    }
  });
  timer.start(10);
  auto* button = Find<QPushButton>(dialog, id);
  if (button == nullptr) return {QStringLiteral("no button %1").arg(id)};
  button->click();
  return boxes;
}

}  // namespace

class SecondaryDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QString error;
    QVERIFY2(LoadLanguage(QStringLiteral(MENDORA_BIN_DIR), &error), qPrintable(error));
  }

  // On a 10 MiB medium of 512-byte sectors: the size not 0 and the end before the medium's.
  void regionAcceptance_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("startUnit");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("sizeUnit");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint64>("startBytes");
    QTest::addColumn<quint64>("sizeBytes");
    QTest::newRow("1 MB and 2048 sectors")
        << "1"
        << "MB"
        << "2048"
        << "Sectors" << true << quint64(1 << 20) << quint64(1 << 20);
    QTest::newRow("up to one byte before the end")
        << "0"
        << "Bytes"
        << "10485759"
        << "Bytes" << true << quint64(0) << quint64(10485759);
    QTest::newRow("up to the end") << "0"
                                   << "Bytes"
                                   << "10"
                                   << "MB" << false << quint64(0) << quint64(0);
    QTest::newRow("size 0") << "4"
                            << "KB"
                            << "0"
                            << "GB" << false << quint64(0) << quint64(0);
    QTest::newRow("start not a number") << "abc"
                                        << "KB"
                                        << "1"
                                        << "KB" << true << quint64(0) << quint64(1024);
    QTest::newRow("past the medium") << "1"
                                     << "TB"
                                     << "1"
                                     << "Bytes" << false << quint64(0) << quint64(0);
  }
  void regionAcceptance() {
    CCreateRegionDlg dialog(10 << 20, 512);
    dialog.show();
    QCOMPARE(Find<QComboBox>(&dialog, res::kCtlRegionStartUnit)->currentText(),
             QStringLiteral("Bytes"));
    QCOMPARE(Find<QComboBox>(&dialog, res::kCtlRegionSizeUnit)->count(), 6);
    QFETCH(QString, start);
    QFETCH(QString, startUnit);
    QFETCH(QString, size);
    QFETCH(QString, sizeUnit);
    QFETCH(bool, accepted);
    QTest::keyClicks(Find<QLineEdit>(&dialog, res::kCtlRegionStart), start);
    Find<QComboBox>(&dialog, res::kCtlRegionStartUnit)->setCurrentText(startUnit);
    QTest::keyClicks(Find<QLineEdit>(&dialog, res::kCtlRegionSize), size);
    Find<QComboBox>(&dialog, res::kCtlRegionSizeUnit)->setCurrentText(sizeUnit);
    const QStringList boxes = Press(&dialog, res::kCtlRegionOk);
    QCOMPARE(boxes, accepted ? QStringList{} : QStringList{"parameter error!"});
    QCOMPARE(dialog.isVisible(), !accepted);
    if (accepted) {
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QTEST(quint64(dialog.start()), "startBytes");
      QTEST(quint64(dialog.size()), "sizeBytes");
    }
  }

  void freeSpacePath() {
    CFreeSpaceDlg dialog(QStringLiteral("disk.img"), QStringLiteral("Partition0"));
    dialog.show();
    auto* packed = Find<QCheckBox>(&dialog, res::kCtlFreeSpacePacked);
    QVERIFY(packed->isChecked());
    QVERIFY(Find<QPushButton>(&dialog, res::kCtlFreeSpaceBrowse) != nullptr);
    QCOMPARE(Press(&dialog, res::kCtlFreeSpaceOk), QStringList{"Please select correct path"});
    QVERIFY(dialog.isVisible());
    QTest::keyClicks(Find<QLineEdit>(&dialog, res::kCtlFreeSpacePath),
                     QStringLiteral("/tmp/free.vmdk"));
    packed->click();
    QCOMPARE(Press(&dialog, res::kCtlFreeSpaceOk), QStringList{});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.path(), QStringLiteral("/tmp/free.vmdk"));
    QVERIFY(dialog.keepOffsets());

    CFreeSpaceDlg kept(QStringLiteral("disk.img"), QStringLiteral("Partition0"));
    kept.show();
    QTest::keyClicks(Find<QLineEdit>(&kept, res::kCtlFreeSpacePath),
                     QStringLiteral("/tmp/free.vmdk"));
    QCOMPARE(Press(&kept, res::kCtlFreeSpaceOk), QStringList{});
    QVERIFY(!kept.keepOffsets());
    CFreeSpaceDlg canceled(QStringLiteral("disk.img"), QStringLiteral("Partition0"));
    canceled.show();
    Press(&canceled, res::kCtlFreeSpaceCancel);
    QCOMPARE(canceled.result(), int(QDialog::Rejected));
  }

  // 1 only for OK with the box cleared.
  void expandDetailFlag_data() {
    QTest::addColumn<bool>("clear");
    QTest::addColumn<uint>("button");
    QTest::addColumn<int>("flag");
    QTest::newRow("OK, checked") << false << uint(res::kCtlExpandOk) << 0;
    QTest::newRow("OK, cleared") << true << uint(res::kCtlExpandOk) << 1;
    QTest::newRow("Cancel, cleared") << true << uint(res::kCtlExpandCancel) << 0;
  }
  void expandDetailFlag() {
    CExpandDetailDlg dialog;
    dialog.show();
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    auto* box = Find<QCheckBox>(&dialog, res::kCtlExpandQuick);
    QVERIFY(box->isChecked());
    QFETCH(bool, clear);
    QFETCH(uint, button);
    if (clear) box->click();
    Press(&dialog, button);
    QTEST(dialog.flag(), "flag");
  }

  // Four groups of the 29 types, all checked at start; the result holds the checked types.
  void fileTypes() {
    const auto run = [](const std::function<void(CFileTypeDlg&)>& choose) {
      CFileTypeDlg dialog;
      dialog.show();
      choose(dialog);
      Press(&dialog, res::kCtlFileTypesOk);
      return dialog.selection();
    };
    FileTypeSelection all;
    all.fill(1);
    QCOMPARE(run([](CFileTypeDlg&) {}), all);
    QCOMPARE(run([](CFileTypeDlg& d) { Press(&d, res::kCtlFileTypesClearAll); }),
             FileTypeSelection{});
    QCOMPARE(run([](CFileTypeDlg& d) {
               Press(&d, res::kCtlFileTypesClearAll);
               Press(&d, res::kCtlFileTypesSelectAll);
             }),
             all);

    CFileTypeDlg dialog;
    dialog.show();
    CMutiTreeCtrl& tree = *dialog.tree();
    QCOMPARE(tree.topLevelItemCount(), 4);
    QStringList groups;
    std::vector<int> sizes;
    for (int i = 0; i < 4; ++i) {
      groups << tree.topLevelItem(i)->text(0);
      sizes.push_back(tree.topLevelItem(i)->childCount());
      QCOMPARE(tree.GetItemState(tree.topLevelItem(i)), CMutiTreeCtrl::kChecked);
    }
    QCOMPARE(groups,
             (QStringList{lang::Tr(res::kStrFileTypeGroup0), lang::Tr(res::kStrFileTypeGroup0 + 1),
                          lang::Tr(res::kStrFileTypeGroup0 + 2),
                          lang::Tr(res::kStrFileTypeGroup0 + 3)}));
    QCOMPARE(sizes, (std::vector<int>{10, 11, 7, 24}));
    QCOMPARE(tree.topLevelItem(3)->child(2)->text(0), QStringLiteral("MDB"));
    // The audio group and MDB alone, through the tree.
    Press(&dialog, res::kCtlFileTypesClearAll);
    QCOMPARE(tree.GetItemState(tree.topLevelItem(0)->child(0)), CMutiTreeCtrl::kUnchecked);
    tree.ToggleItem(tree.topLevelItem(2));
    tree.ToggleItem(tree.topLevelItem(3)->child(2));
    QCOMPARE(tree.GetItemState(tree.topLevelItem(3)), CMutiTreeCtrl::kPartlyChecked);
    Press(&dialog, res::kCtlFileTypesOk);
    FileTypeSelection chosen{};
    for (FileTypeId id : {FileTypeId::Wav, FileTypeId::Wma, FileTypeId::ThreeGp, FileTypeId::Mp3, FileTypeId::Ogg,
                          FileTypeId::Flac, FileTypeId::Aiff, FileTypeId::Mdb})
      chosen[static_cast<std::size_t>(id)] = 1;
    QCOMPARE(dialog.selection(), chosen);
    QCOMPARE(dialog.ends(), HitEnds::Structure);

    // The check box keeps the old rule's sizes.
    CFileTypeDlg rule;
    rule.show();
    auto* box = Find<QCheckBox>(&rule, res::kCtlFileTypesRuleSizes);
    QVERIFY(box != nullptr);
    QVERIFY(!box->isChecked());
    box->click();
    Press(&rule, res::kCtlFileTypesOk);
    QCOMPARE(rule.ends(), HitEnds::HeaderOrNextHit);
    QCOMPARE(rule.selection(), all);
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::SecondaryDialogsTest)
#include "secondary_dialogs_test.moc"
