// The progress dialog, offscreen: what ShowFor sets, the bar's range and position, Cancel
// setting the cancel request without closing, the grey background and the busy animation.
#include "app/widgets/progress_dlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <climits>

#include "app/language/language_pack.h"
#include "app/widgets/picture_ex.h"
#include "device/operation/operation.h"

namespace mendora::widgets {

class ProgressDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void showForSetsTitleTextAndClearsTheRequest() {
    CMyProgressDlg dialog;
    g_cancelRequest.store(1);
    dialog.ShowFor(QStringLiteral("Quick scan"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Quick scan"));
    QCOMPARE(dialog.StatusText(), QStringLiteral("Quick scan,please wait..."));
    QCOMPARE(g_cancelRequest.load(), 0);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.isModal());
    dialog.ShowFor(QStringLiteral("Analyse File system"));  // shown again for the next one
    QCOMPARE(dialog.StatusText(), QStringLiteral("Analyse File system,please wait..."));
  }

  void rangeAndPosition() {
    CMyProgressDlg dialog;
    dialog.SetRange(200);
    QCOMPARE(dialog.Total(), 200);
    QCOMPARE(dialog.Position(), 0);
    dialog.SetPosition(50);
    dialog.Step();
    QCOMPARE(dialog.Position(), 51);
    QCOMPARE(dialog.bar()->maximum(), 200);
    QCOMPARE(dialog.bar()->value(), 51);
    dialog.SetRange(10);  // a new range starts at 0
    QCOMPARE(dialog.Position(), 0);
    dialog.SetPosition(999);
    QCOMPARE(dialog.Position(), 10);
    dialog.Step();
    QCOMPARE(dialog.Position(), 10);
    // Totals beyond what the bar counts in.
    dialog.SetRange(0xFFFFFFFFu);
    dialog.SetPosition(0xFFFFFFFFu);
    QCOMPARE(dialog.Total(), INT_MAX);
    QVERIFY(dialog.bar()->maximum() > 0);
    QCOMPARE(dialog.bar()->value(), dialog.bar()->maximum());
    dialog.SetRange(0);
    QCOMPARE(dialog.bar()->value(), dialog.bar()->minimum());
    QVERIFY(dialog.bar()->maximum() > dialog.bar()->minimum());  // an empty bar, not a busy one
  }

  void cancelRequestsAndStaysOpen() {
    CMyProgressDlg dialog;
    dialog.ShowFor(QStringLiteral("Scan"));
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    QCOMPARE(g_cancelRequest.load(), 1);
    QVERIFY(dialog.isVisible());
    dialog.ShowFor(QStringLiteral("Scan"));
    QCOMPARE(g_cancelRequest.load(), 0);
  }

  // The busy animation of the pack plays while the dialog is shown and stops when it hides.
  void greyBackgroundAndBusyAnimation() {
    QString error;
    auto pack = lang::LanguagePack::Load(QStringLiteral(MENDORA_BIN_DIR "/") + lang::PackFileName(0), &error);
    QVERIFY2(pack, qPrintable(error));
    lang::LanguagePack::SetCurrent(std::move(*pack));
    CMyProgressDlg dialog;
    QVERIFY(dialog.picture()->IsGif());
    QCOMPARE(dialog.picture()->Frames().size(), std::size_t(8));
    QCOMPARE(dialog.picture()->size(), QSize(32, 32));
    QVERIFY(!dialog.picture()->IsPlaying());
    dialog.ShowFor(QStringLiteral("Scan"));
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.picture()->IsPlaying());
    const QImage shot = dialog.grab().toImage();
    QCOMPARE(shot.pixelColor(2, 2), QColor(225, 225, 225));
    QCOMPARE(shot.pixelColor(shot.width() - 3, shot.height() / 2), QColor(225, 225, 225));
    // The animation's background is the dialog's grey.
    QCOMPARE(dialog.picture()->Canvas().pixelColor(0, 0), QColor(225, 225, 225));
    const QImage first = dialog.picture()->Canvas();
    QTRY_VERIFY(dialog.picture()->Canvas() != first);
    dialog.hide();
    QVERIFY(!dialog.picture()->IsPlaying());
    const QImage hidden = dialog.picture()->Canvas();
    QTest::qWait(300);
    QCOMPARE(dialog.picture()->Canvas(), hidden);
  }
};

}  // namespace mendora::widgets

QTEST_MAIN(mendora::widgets::ProgressDlgTest)
#include "progress_dlg_test.moc"
