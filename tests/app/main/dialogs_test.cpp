// The small dialogs of the device window, offscreen, through their real widgets: a logical
// volume joined from two ranges of an image (its refusals first) and the medium view of a
// sector of a medium and of a partition.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "app/main/dialogs/lg_dlg.h"
#include "app/main/dialogs/device_view_dlg.h"
#include "app/main/doc_window.h"
#include "app/main/left_tree_ctrl.h"
#include "app/main/main_frame.h"
#include "app/widgets/output_wnd.h"
#include "app/widgets/tree_list_ctrl.h"
#include "device/operation/operation.h"
#include "tests/app/main/gui_test_support.h"

namespace mendora::app {

namespace {

using widgets::CMendoraCtrlItem;

using ::mendora::test::FixturePath;

const QString kImage = QStringLiteral("cli-mbr.img");

QByteArray ImageBytes() {
  QFile file(FixturePath(kImage));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hands every modal dialog that opens to handle (which ends it); others are rejected.
class ModalDriver : public QObject {
 public:
  explicit ModalDriver(std::function<void(QDialog*)> handle) : handle_(std::move(handle)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      // A handler that waits (serving events) is not entered again meanwhile.
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible() || inside_) return;
      inside_ = true;
      handle_(dialog);
      inside_ = false;
      if (dialog->isVisible()) dialog->reject();
    });
    timer_.start(10);
  }

 private:
  std::function<void(QDialog*)> handle_;
  QTimer timer_;
  bool inside_ = false;
};

template <typename Control>
Control* Find(QWidget* parent, std::uint32_t id) {
  return parent->findChild<Control*>(QString::number(id));
}

class Window {
 public:
  Window() : frame(DeviceList{}) {
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
  }
  CMendoraLeftTreeCtrl* tree() const { return frame.DeviceWindow()->tree(); }
  void Open(const QStringList& paths) { tree()->OpenImages({paths.begin(), paths.end()}); }
  CMendoraCtrlItem* Medium(const QString& name) const {
    for (CMendoraCtrlItem* item = tree()->GetRootItem(); item; item = tree()->GetNextSiblingItem(item))
      if (tree()->GetItemText(item, 0) == name) return item;
    return nullptr;
  }
  // Every column of every partition item of a medium, one line per partition.
  QStringList Partitions(const QString& medium) const {
    QStringList rows;
    CMendoraCtrlItem* item = Medium(medium);
    for (CMendoraCtrlItem* c = item ? tree()->GetChildItem(item) : nullptr; c; c = tree()->GetNextSiblingItem(c)) {
      QStringList columns;
      for (int column = 0; column < tree()->GetColumnCount(); ++column) columns << tree()->GetItemText(c, column);
      rows << columns.join(u'|');
    }
    return rows;
  }
  void Select(CMendoraCtrlItem* item, bool add = false) {
    const QModelIndex index = tree()->IndexOf(item);
    tree()->selectionModel()->select(index, add ? QItemSelectionModel::Select | QItemSelectionModel::Rows
                                                : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  QStringList Messages(const char* kind) const {
    QStringList rows;
    for (int r = 0; r < frame.output()->RowCount(); ++r)
      if (frame.output()->CellText(r, 0) == QLatin1String(kind)) rows << frame.output()->CellText(r, 2);
    return rows;
  }

  CMainFrame frame;
};

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QString error;
    std::optional<lang::LanguagePack> pack =
        lang::LanguagePack::Load(QStringLiteral(MENDORA_BIN_DIR "/") + lang::PackFileName(0), &error);
    QVERIFY2(pack.has_value(), qPrintable(error));
    lang::LanguagePack::SetCurrent(std::move(*pack));
    if (ImageBytes().size() != 16 << 20) QSKIP("the test media are not generated (ctest -R fixtures.generate)");
  }
  void cleanup() {
    QCOMPARE(g_operationBusy.load(), 0);
    g_cancelRequest.store(0);
  }

  // OK without rows and Add without a size are refused with their warnings, the dialog kept
  // open; two ranges that together are the whole image give a medium with the image's
  // partitions, and the tree shows it.
  void logicalVolume() {
    Window w;
    w.Open({FixturePath(kImage)});
    QAction* command = w.frame.Action(res::kCmdLogicalVolumes);
    QVERIFY(command != nullptr && command->isEnabled());
    const qint64 split = 5000192;
    {
      bool handled = false;
      ModalDriver driver([&](QDialog* dialog) {
        if (qobject_cast<CLgDlg*>(dialog) == nullptr) return;
        handled = true;
        auto* rows = Find<QTableWidget>(dialog, res::kCtlLvRows);
        // The media as the device tree lists them; Add takes the one selected, none at first.
        widgets::CMendoraCtrlCtrl* media = static_cast<CLgDlg*>(dialog)->mediaList();
        QCOMPARE(media->GetChildCount(nullptr), 1);
        QCOMPARE(media->GetItemText(media->GetRootItem(), 4), w.tree()->GetItemText(w.Medium(FixturePath(kImage)), 4));
        Find<QPushButton>(dialog, res::kCtlLvAdd)->click();
        QCOMPARE(rows->rowCount(), 0);
        media->SelectItem(media->GetRootItem());
        Find<QPushButton>(dialog, res::kCtlLvOk)->click();
        QCOMPARE(w.Messages("Logic Volume"), QStringList{QStringLiteral("No paramer")});
        QVERIFY(dialog->isVisible());
        Find<QLineEdit>(dialog, res::kCtlLvSize)->clear();
        Find<QPushButton>(dialog, res::kCtlLvAdd)->click();
        QCOMPARE(w.Messages("Logic Volume").size(), 2);
        QCOMPARE(w.Messages("Logic Volume").back(), QStringLiteral("Paramer error"));
        QCOMPARE(rows->rowCount(), 0);
        // A row added and removed again, then the two halves in order.
        for (const auto& [start, size] : {std::pair<qint64, qint64>{0, 4096}, {0, split}, {split, (16 << 20) - split}}) {
          Find<QLineEdit>(dialog, res::kCtlLvStart)->setText(QString::number(start));
          Find<QLineEdit>(dialog, res::kCtlLvSize)->setText(QString::number(size));
          Find<QPushButton>(dialog, res::kCtlLvAdd)->click();
          if (rows->rowCount() == 1 && size == 4096) {
            rows->setCurrentCell(0, 0);
            Find<QPushButton>(dialog, res::kCtlLvRemove)->click();
            QCOMPARE(rows->rowCount(), 0);
          }
        }
        QCOMPARE(rows->rowCount(), 2);
        QCOMPARE(rows->item(1, 0)->text(), FixturePath(kImage));
        Find<QPushButton>(dialog, res::kCtlLvOk)->click();
        QVERIFY(!dialog->isVisible());
      });
      command->trigger();
      QVERIFY(handled);
    }
    QCOMPARE(w.frame.devices().size(), std::size_t{2});
    const DiskDevice& volume = w.frame.devices().back();
    QCOMPARE(volume.sizeBytes, std::uint64_t{16} << 20);
    const QString name = QString::fromStdString(volume.displayName);
    QCOMPARE(name, QStringLiteral("Logic Volume1"));
    QVERIFY(w.Medium(name) != nullptr);
    QVERIFY(!w.Partitions(FixturePath(kImage)).isEmpty());
    QCOMPARE(w.Partitions(name), w.Partitions(FixturePath(kImage)));

    // The image cannot be removed while the volume reads it: a message names the volume.
    {
      QString said;
      ModalDriver driver([&](QDialog* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) said = box->text();
      });
      w.Select(w.Medium(FixturePath(kImage)));
      w.tree()->OnCommand(res::kCmdRemove);
      QCOMPARE(said, lang::Tr(res::kStrPartOfLogicalVolume).arg(name));
      QCOMPARE(w.frame.devices().size(), std::size_t{2});
      QVERIFY(w.Medium(FixturePath(kImage)) != nullptr);
    }

    // Cancel asks for a stop even with nothing running, and builds nothing.
    bool cancelled = false;
    ModalDriver cancel([&](QDialog* dialog) {
      if (qobject_cast<CLgDlg*>(dialog) == nullptr) return;
      Find<QPushButton>(dialog, res::kCtlLvCancel)->click();
      cancelled = !dialog->isVisible();
    });
    command->trigger();
    QVERIFY(cancelled);
    QCOMPARE(g_cancelRequest.load(), 1);
    QCOMPARE(w.frame.devices().size(), std::size_t{2});
  }

  // The sector view: 2 MiB from the partition's start (or the medium's) on opening, then from
  // the sector typed, counted in 512 bytes from there; a text that is no number is sector 0; near
  // the end only what the medium holds is replaced, the rest keeps the bytes shown before.
  void mediumView_data() {
    QTest::addColumn<bool>("partition");
    QTest::addColumn<int>("sector");
    QTest::newRow("medium") << false << 3;
    QTest::newRow("partition") << true << 2;
  }
  void mediumView() {
    QFETCH(bool, partition);
    QFETCH(int, sector);
    Window w;
    w.Open({FixturePath(kImage)});
    CMendoraCtrlItem* medium = w.Medium(FixturePath(kImage));
    QVERIFY(medium != nullptr);
    CMendoraCtrlItem* item = partition ? w.tree()->GetChildItem(medium) : medium;
    QVERIFY(item != nullptr);
    w.Select(item);
    std::int64_t base = 0;
    if (partition) {
      const DiskDevice& device = w.frame.devices().front();
      for (const PartitionEntry& p : device.partitions)
        if (QString::fromStdString(p.name) == w.tree()->GetItemText(item, 0)) base = p.start;
      QVERIFY(base > 0);
    }
    const QByteArray image = ImageBytes();
    const int kView = int(CDeviceViewDlg::kViewBytes);
    auto shown = [](const CDeviceViewDlg& view) {
      return QByteArray(reinterpret_cast<const char*>(view.buffer().data()), qsizetype(view.buffer().size()));
    };
    QStringList failures;
    auto expect = [&](bool ok, const QString& what) {
      if (!ok) failures << what;
    };
    bool handled = false;
    ModalDriver driver([&](QDialog* dialog) {
      auto* view = qobject_cast<CDeviceViewDlg*>(dialog);
      if (view == nullptr || handled) return;
      handled = true;
      auto go = [&](const QString& text) {
        Find<QLineEdit>(dialog, res::kCtlMediumSector)->setText(text);
        Find<QPushButton>(dialog, res::kCtlMediumGo)->click();
        return QTest::qWaitFor([&] { return !view->loading(); }, 20000);
      };
      expect(QTest::qWaitFor([&] { return !view->loading(); }, 20000), "first load");
      expect(Find<QLineEdit>(dialog, res::kCtlMediumSector)->text() == QLatin1String("0"), "sector 0");
      expect(view->shownOffset() == std::uint64_t(base) && shown(*view) == image.mid(base, kView), "opening");
      expect(view->hexEdit()->length() == kView && view->hexEdit()->topIndex() == 0, "hex control");
      expect(view->hexEdit()->geometry().x() == view->panelWidth() + 20, "placement");
      expect(go(QString::number(sector)), "go");
      const std::int64_t at = base + std::int64_t(sector) * 512;
      expect(view->shownOffset() == std::uint64_t(at) && shown(*view) == image.mid(at, kView), "typed sector");
      expect(view->hexEdit()->RowText(0, 16).startsWith(QStringLiteral("00000000 ")), "offsets from the view's start");
      expect(go(QStringLiteral("twelve")), "no number");
      expect(view->shownOffset() == std::uint64_t(base), "no number is sector 0");
      const QByteArray before = shown(*view);
      const std::int64_t tail = image.size() - kView / 2;
      expect(go(QString::number((tail - base) / 512)), "near the end");
      expect(shown(*view) == image.mid(tail) + before.mid(kView / 2), "the end keeps older bytes");
    });
    w.tree()->OnCommand(res::kCmdMediumView);
    QTRY_VERIFY_WITH_TIMEOUT(handled, 20000);
    QTRY_VERIFY(!w.tree()->running());
    QCOMPARE(failures, QStringList());
    QVERIFY(w.Messages("error").isEmpty());
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::DialogsTest)
#include "dialogs_test.moc"
