// The hex view dialog over a buffer it owns: the control set to 16 bytes a row from the start,
// the length text, the reload button returning to the start with the selection kept, and the
// keys the control keeps from the dialog.
#include "app/main/dialogs/hex_view_dlg.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "app/language/language_pack.h"
#include "app/language/resource_ids.h"
#include "hfsplus/display_text.h"

namespace mendora::app {

class HexViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QString error;
    auto pack = lang::LanguagePack::Load(
        QDir(QStringLiteral(MENDORA_BIN_DIR)).filePath(lang::PackFileName(0)), &error);
    QVERIFY2(pack.has_value(), qPrintable(error));
    lang::LanguagePack::SetCurrent(*pack);
  }

  void reloadReturnsToTheStart() {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
    CHexViewDlg view(bytes, bytes.size());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    widgets::CHexEdit* hex = view.hexEdit();
    QCOMPARE(hex->objectName(), QString::number(res::kCtlHexEdit));
    QCOMPARE(hex->bytesPerRow(), 16);
    QCOMPARE(hex->length(), 5000);
    QCOMPARE(hex->ScreenLines().front().offset, 0);
    auto* length = view.findChild<QLabel*>(QString::number(res::kCtlHexLength));
    QVERIFY(length != nullptr);
    QCOMPARE(length->text(), QString::fromStdString(FormatSize(5000)));
    QCOMPARE(view.windowTitle(), lang::LanguagePack::Current().Dialog(res::kDlgHexView).title);

    hex->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QVERIFY(hex->topIndex() > 0);
    const QPoint byte(hex->hexColumnX() + 1, hex->lineHeight() / 2);
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, Qt::NoModifier, byte);
    const std::int64_t selected = hex->currentAddress();
    QCOMPARE(selected, hex->topIndex());
    QCOMPARE(int(hex->mode()), int(widgets::CHexEdit::kHighDigit));

    // The keys stay with the control while it has the focus: Escape does not close the view.
    QVERIFY(hex->hasFocus());
    QTest::keyClick(hex, Qt::Key_Escape);
    QTest::keyClick(hex, Qt::Key_Return);
    QVERIFY(view.isVisible());

    auto* reload = view.findChild<QPushButton*>(QString::number(res::kCtlHexReload));
    QVERIFY(reload != nullptr);
    reload->click();
    QCOMPARE(hex->topIndex(), 0);
    QCOMPARE(hex->currentAddress(), 0);
    QCOMPARE(int(hex->mode()), int(widgets::CHexEdit::kOffsetColumn));
    QCOMPARE(hex->caretRect().topLeft(), QPoint(0, 0));
    QCOMPARE(hex->selectionStart(), selected);
    QCOMPARE(hex->selectionEnd(), selected);
    QCOMPARE(hex->verticalScrollBar()->value(), 0);
  }

  void emptyBuffer() {
    CHexViewDlg view({}, 0);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.hexEdit()->ScreenLines().empty());
    QTest::mouseClick(view.hexEdit()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(view.hexEdit()->selectionStart(), -1);
    QCOMPARE(view.findChild<QLabel*>(QString::number(res::kCtlHexLength))->text(),
             QString::fromStdString(FormatSize(0)));
  }
};

}  // namespace mendora::app

QTEST_MAIN(mendora::app::HexViewTest)
#include "hex_view_test.moc"
