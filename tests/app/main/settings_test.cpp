// The settings panel of volume windows through its real controls: the filter it builds (units,
// dates, name modes, shown kinds), its enable rules, Apply refiltering the active volume window
// of the HFS Plus fixture, and its slack check box read by the next Reload.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/language/resource_ids.h"
#include "app/main/dialogs/setting_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/main/properties_pane.h"
#include "app/main/right_list_ctrl.h"
#include "app/main/startup.h"
#include "device/image_file.h"
#include "tests/app/main/deleted_copy.h"

namespace mendora::app {

namespace {

using widgets::CMendoraCtrlCtrl;
using widgets::CMendoraCtrlItem;

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

template <typename Control>
Control* Find(QWidget* panel, std::uint32_t id) {
  return panel->findChild<Control*>(QString::number(id));
}

// Sets a check box by clicking it, as the user does.
void SetChecked(QWidget* panel, std::uint32_t id, bool on) {
  auto* box = Find<QCheckBox>(panel, id);
  QVERIFY(box != nullptr);
  if (box->isChecked() != on)
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
  QCOMPARE(box->isChecked(), on);
}

CMendoraCtrlItem* Child(const CMendoraCtrlCtrl& tree, const CMendoraCtrlItem* parent,
                        const QString& text) {
  for (CMendoraCtrlItem* c = tree.GetChildItem(parent); c != nullptr;
       c = tree.GetNextSiblingItem(c))
    if (tree.GetItemText(c, 0) == text) return c;
  return nullptr;
}

QStringList Texts(const CMendoraCtrlCtrl& tree, const CMendoraCtrlItem* parent) {
  QStringList texts;
  for (CMendoraCtrlItem* c = tree.GetChildItem(parent); c != nullptr;
       c = tree.GetNextSiblingItem(c))
    texts << tree.GetItemText(c, 0).normalized(QString::NormalizationForm_C);
  return texts;
}

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

  static QString Fixture(const QString& name) {
    return qEnvironmentVariable("MENDORA_FIXTURES") + u'/' + name;
  }

  // A main window over image with its first partition opened in a volume window, analysed.
  struct Opened {
    std::unique_ptr<CMainFrame> frame;
    CMendoraLeftTreeCtrl* tree = nullptr;
    CMendoraRightListCtrl* list = nullptr;
    CSettingDlg* panel = nullptr;
  };
  static bool Open(Opened& o, const QString& image) {
    DeviceList devices;
    if (!OpenImageFile(image.toStdString(), devices)) return false;
    o.frame = std::make_unique<CMainFrame>(std::move(devices));
    o.frame->show();
    CMendoraLeftTreeCtrl* devicesTree = o.frame->DeviceWindow()->tree();
    CMendoraCtrlItem* medium = devicesTree->GetRootItem();
    if (medium == nullptr) return false;
    devicesTree->Expand(medium);
    CMendoraCtrlItem* partition = devicesTree->GetChildItem(medium);
    if (partition == nullptr) return false;
    devicesTree->SelectItem(partition);
    devicesTree->scrollTo(devicesTree->IndexOf(partition));
    QTest::mouseDClick(devicesTree->viewport(), Qt::LeftButton, Qt::NoModifier,
                       devicesTree->visualRect(devicesTree->IndexOf(partition)).center());
    if (o.frame->Documents().size() != 2) return false;
    o.tree = o.frame->Documents()[1]->tree();
    o.list = o.frame->Documents()[1]->fileList();
    o.panel = o.frame->propertiesPane()->settingDlg();
    return QTest::qWaitFor([&] { return !o.tree->running(); }, 60000) && o.panel != nullptr;
  }
  // The names Root's folder lists in the file list.
  static QStringList Listed(Opened& o, const QString& folder) {
    CMendoraCtrlItem* root = Child(*o.tree, o.tree->GetRootItem(), QStringLiteral("Root"));
    if (root == nullptr) return {QStringLiteral("no Root")};
    o.tree->Expand(root);
    CMendoraCtrlItem* item = Child(*o.tree, root, folder);
    if (item == nullptr) return {QStringLiteral("no ") + folder};
    o.tree->scrollTo(o.tree->IndexOf(item));
    QTest::mouseClick(o.tree->viewport(), Qt::LeftButton, {},
                      o.tree->visualRect(o.tree->IndexOf(item)).center());
    return Texts(*o.list, nullptr);
  }

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    // The dates below are read as UTC.
    qputenv("TZ", "UTC");
    QString error;
    QVERIFY2(LoadLanguage(QStringLiteral(MENDORA_BIN_DIR), &error), qPrintable(error));
  }

  // What the panel shows at start, and the controls each check box and the name mode enable.
  void enableRules() {
    CSettingDlg panel(nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const std::uint32_t sizeControls[] = {res::kCtlSettingsMinimum, res::kCtlSettingsMinimumUnit,
                                          res::kCtlSettingsMaximum, res::kCtlSettingsMaximumUnit};
    const std::uint32_t dateControls[] = {res::kCtlSettingsEarliest, res::kCtlSettingsLatest};
    const auto enabled = [&](const auto& ids) {
      int count = 0;
      for (std::uint32_t id : ids) count += Find<QWidget>(&panel, id)->isEnabled() ? 1 : 0;
      return count;
    };
    QVERIFY(!Find<QCheckBox>(&panel, res::kCtlSettingsSizeFilter)->isChecked());
    QVERIFY(!Find<QCheckBox>(&panel, res::kCtlSettingsDateFilter)->isChecked());
    for (std::uint32_t id :
         {res::kCtlSettingsDeleted, res::kCtlSettingsExisting, res::kCtlSettingsStructure,
          res::kCtlSettingsRefresh, res::kCtlSettingsExamineSlack})
      QVERIFY(Find<QCheckBox>(&panel, id)->isChecked());
    for (std::uint32_t id : {res::kCtlSettingsMinimumUnit, res::kCtlSettingsMaximumUnit}) {
      auto* unit = Find<QComboBox>(&panel, id);
      QCOMPARE(unit->count(), 5);
      QCOMPARE(unit->currentText(), QStringLiteral("Bytes"));
      QCOMPARE(unit->itemText(4), QStringLiteral("TB"));
    }
    QCOMPARE(enabled(sizeControls), 0);
    QCOMPARE(enabled(dateControls), 0);

    SetChecked(&panel, res::kCtlSettingsSizeFilter, true);
    QCOMPARE(enabled(sizeControls), 4);
    QCOMPARE(enabled(dateControls), 0);
    SetChecked(&panel, res::kCtlSettingsDateFilter, true);
    QCOMPARE(enabled(dateControls), 2);
    SetChecked(&panel, res::kCtlSettingsSizeFilter, false);
    QCOMPARE(enabled(sizeControls), 0);
    QCOMPARE(enabled(dateControls), 2);

    auto* mode = Find<QComboBox>(&panel, res::kCtlSettingsNameMode);
    auto* pattern = Find<QLineEdit>(&panel, res::kCtlSettingsNamePattern);
    QCOMPARE(mode->count(), 4);
    QCOMPARE(mode->currentIndex(), 0);
    QCOMPARE(mode->itemText(1), lang::Tr(res::kStrNameMode0 + 1));
    QVERIFY(!pattern->isEnabled());
    mode->setCurrentIndex(2);
    QVERIFY(pattern->isEnabled());
    QTest::keyClicks(pattern, QStringLiteral("a.txt"));
    QCOMPARE(panel.BuildFilter().namePattern, std::string("a.txt"));
    QCOMPARE(int(panel.filter().nameMode), 2);
    mode->setCurrentIndex(3);  // another mode empties the field too
    QVERIFY(pattern->text().isEmpty());
    QTest::keyClicks(pattern, QStringLiteral("caf"));
    mode->setCurrentIndex(0);
    QVERIFY(pattern->text().isEmpty());
    QVERIFY(!pattern->isEnabled());
    QCOMPARE(int(panel.BuildFilter().nameMode), 0);
    QCOMPARE(panel.filter().namePattern, std::string());
  }

  // Sizes as number times unit, wrapping in 64 bits; the size filter off gives 0 and all ones
  // whatever the fields hold.
  void sizes_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("minimumUnit");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("maximumUnit");
    QTest::addColumn<quint64>("minSize");
    QTest::addColumn<quint64>("maxSize");
    QTest::newRow("1 KB to 1 MB") << true << "1"
                                  << "KB"
                                  << "1"
                                  << "MB" << quint64(1024) << quint64(1048576);
    QTest::newRow("bytes and GB") << true << "700"
                                  << "Bytes"
                                  << "3"
                                  << "GB" << quint64(700) << (quint64(3) << 30);
    QTest::newRow("TB") << true << "0"
                        << "Bytes"
                        << "5"
                        << "TB" << quint64(0) << (quint64(5) << 40);
    QTest::newRow("not numbers") << true << "abc"
                                 << "MB"
                                 << ""
                                 << "KB" << quint64(0) << quint64(0);
    QTest::newRow("wrapping") << true << "16777217"
                              << "TB"
                              << "-1"
                              << "Bytes" << (quint64(1) << 40) << quint64(kAllOnes);
    QTest::newRow("off") << false << "1"
                         << "KB"
                         << "1"
                         << "MB" << quint64(0) << quint64(kAllOnes);
  }
  void sizes() {
    QFETCH(bool, on);
    CSettingDlg panel(nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The fields are filled while enabled; turning the filter off afterwards keeps their text.
    SetChecked(&panel, res::kCtlSettingsSizeFilter, true);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, minimumUnit);
    QFETCH(QString, maximumUnit);
    Find<QLineEdit>(&panel, res::kCtlSettingsMinimum)->setText(minimum);
    Find<QLineEdit>(&panel, res::kCtlSettingsMaximum)->setText(maximum);
    Find<QComboBox>(&panel, res::kCtlSettingsMinimumUnit)->setCurrentText(minimumUnit);
    Find<QComboBox>(&panel, res::kCtlSettingsMaximumUnit)->setCurrentText(maximumUnit);
    SetChecked(&panel, res::kCtlSettingsSizeFilter, on);
    const FileFilter& filter = panel.BuildFilter();
    QTEST(quint64(filter.minSize), "minSize");
    QTEST(quint64(filter.maxSize), "maxSize");
  }

  // Dates as seconds since 1904 in 32 bits; the date filter off gives 0 and all ones. The shown
  // kinds follow their check boxes, the other option bits keep their value.
  void datesAndKinds() {
    CSettingDlg panel(nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    SetChecked(&panel, res::kCtlSettingsDateFilter, true);
    Find<QDateTimeEdit>(&panel, res::kCtlSettingsEarliest)
        ->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)));
    Find<QDateTimeEdit>(&panel, res::kCtlSettingsLatest)
        ->setDateTime(QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8)));
    FileFilter filter = panel.BuildFilter();
    QCOMPARE(filter.earliestTime, 3061152000u);  // 978,307,200 + 2,082,844,800
    QCOMPARE(filter.latestTime, 4230328448u);    // 2^31 + 2,082,844,800
    // Past 2040-02-06 06:28:15 the low 32 bits are kept.
    QCOMPARE(CSettingDlg::HfsTimeOf(std::int64_t{2212122496} + 5), 5u);  // 2^32 - 2,082,844,800
    QCOMPARE(filter.options, std::uint8_t{0xFF});
    SetChecked(&panel, res::kCtlSettingsDateFilter, false);
    SetChecked(&panel, res::kCtlSettingsExisting, false);
    filter = panel.BuildFilter();
    QCOMPARE(filter.earliestTime, 0u);
    QCOMPARE(filter.latestTime, ~std::uint32_t{0});
    QCOMPARE(filter.options, std::uint8_t(0xFF & ~FileFilter::kShowCurrent));
    SetChecked(&panel, res::kCtlSettingsDeleted, false);
    SetChecked(&panel, res::kCtlSettingsStructure, false);
    SetChecked(&panel, res::kCtlSettingsExisting, true);
    QCOMPARE(panel.BuildFilter().options,
             std::uint8_t(0xFF & ~FileFilter::kShowMarked & ~FileFilter::kOptionUnused));
  }

  // Apply in a volume window: the filter copied into its tree at the next generation, the
  // records marked again; of the files only the 5,000-byte one lies between 1 KB and 1 MB.
  void applyRefiltersTheActiveVolumeWindow() {
    const QString fixture = Fixture(QStringLiteral("hfs/hfsplus.iso"));
    if (!QFile::exists(fixture))
      QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    Opened o;
    QVERIFY(Open(o, fixture));
    QVERIFY(o.panel->isVisibleTo(o.frame->propertiesPane()));
    QCOMPARE(Texts(*o.tree, Child(*o.tree, o.tree->GetRootItem(), QStringLiteral("Root"))),
             (QStringList{"Docs", "Empty", "Photos"}));
    QCOMPARE(Listed(o, QStringLiteral("Photos")).size(), 2);
    QCOMPARE(o.tree->filterGeneration, 0);

    SetChecked(o.panel, res::kCtlSettingsSizeFilter, true);
    QTest::keyClicks(Find<QLineEdit>(o.panel, res::kCtlSettingsMinimum), QStringLiteral("1"));
    Find<QComboBox>(o.panel, res::kCtlSettingsMinimumUnit)->setCurrentText(QStringLiteral("KB"));
    QTest::keyClicks(Find<QLineEdit>(o.panel, res::kCtlSettingsMaximum), QStringLiteral("1"));
    Find<QComboBox>(o.panel, res::kCtlSettingsMaximumUnit)->setCurrentText(QStringLiteral("MB"));
    QTest::mouseClick(Find<QPushButton>(o.panel, res::kCtlSettingsApply), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tree->running(), 60000);
    QCOMPARE(o.tree->filterGeneration, 1);
    QCOMPARE(o.tree->filter.minSize, std::uint64_t{1024});
    QCOMPARE(o.tree->filter.maxSize, std::uint64_t{1048576});
    // The size is a test of files alone: the folders stay.
    QCOMPARE(Texts(*o.tree, Child(*o.tree, o.tree->GetRootItem(), QStringLiteral("Root"))),
             (QStringList{"Docs", "Empty", "Photos"}));
    QCOMPARE(Listed(o, QStringLiteral("Docs")), (QStringList{"Deep"}));
    const QStringList photos = Listed(o, QStringLiteral("Photos"));
    QCOMPARE(photos.size(), 1);
    QVERIFY2(photos.front().startsWith(QString::fromUtf8("\u00dcber")), qPrintable(photos.front()));

    // By name (mode 2, the whole name) with the size filter off: one file in Docs.
    SetChecked(o.panel, res::kCtlSettingsSizeFilter, false);
    Find<QComboBox>(o.panel, res::kCtlSettingsNameMode)->setCurrentIndex(2);
    QTest::keyClicks(Find<QLineEdit>(o.panel, res::kCtlSettingsNamePattern),
                     QStringLiteral("a.txt"));
    QTest::mouseClick(Find<QPushButton>(o.panel, res::kCtlSettingsApply), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tree->running(), 60000);
    QCOMPARE(o.tree->filterGeneration, 2);
    QCOMPARE(o.tree->filter.maxSize, kAllOnes);
    QCOMPARE(Texts(*o.tree, Child(*o.tree, o.tree->GetRootItem(), QStringLiteral("Root"))),
             (QStringList{"Docs"}));
    QCOMPARE(Listed(o, QStringLiteral("Docs")), (QStringList{"a.txt"}));
  }

  // The slack check box changes nothing until the next Reload, which analyses without (then
  // again with) the records left in the catalog's free node space: the deleted file of the
  // copy comes only from there.
  void slackAtReload() {
    const QString fixture = Fixture(QStringLiteral("hfs/hfsplus.iso"));
    if (!QFile::exists(fixture))
      QSKIP("the test media are not generated (ctest -R fixtures.generate)");
    const QString image = DeletedCopy(fixture, dir_.path());
    QVERIFY(!image.isEmpty());
    const QString deleted = QString::fromUtf8("\u00dcber stra\u00dfe.dat");
    Opened o;
    QVERIFY(Open(o, image));
    QVERIFY(Listed(o, QStringLiteral("Photos")).contains(deleted));

    SetChecked(o.panel, res::kCtlSettingsExamineSlack, false);
    QVERIFY(Listed(o, QStringLiteral("Photos")).contains(deleted));
    o.frame->OnCommand(res::kCmdReload);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tree->running(), 60000);
    QCOMPARE(Listed(o, QStringLiteral("Photos")), (QStringList{"big.bin"}));

    SetChecked(o.panel, res::kCtlSettingsExamineSlack, true);
    o.frame->OnCommand(res::kCmdReload);
    QTRY_VERIFY_WITH_TIMEOUT(!o.tree->running(), 60000);
    QVERIFY(Listed(o, QStringLiteral("Photos")).contains(deleted));
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::SettingsTest)
#include "settings_test.moc"
