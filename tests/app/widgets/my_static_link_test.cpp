// The hyperlink label on real QLabels, offscreen: attach rules, the text limits, painting,
// hover, opening on click, detach.
#include "app/widgets/my_static_link.h"

#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QUrl>
#include <QWidget>
#include <QtTest>

#include "app/widgets/dialog_units.h"

namespace mendora {

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Keeps the URLs in order of arrival; the test compares the whole list, so an unwanted second
  // opening would show up as an extra entry.
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

class MyStaticLinkTest : public QObject {
  Q_OBJECT

 private:
  // Pixels of the label that are clearly the given pure colour.
  static int CountPixels(QLabel* label, QColor colour) {
    // Grabbing makes the label render itself into a pixmap, so whatever the attached link paints
    // over it is counted, with no screen needed.
    const QImage image = label->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Each comparison adds 0 or 1. All three channels must lie within 39 of the wanted colour:
        // for pure blue, (30, 30, 220) counts, while a paler edge pixel such as (60, 60, 255) does
        // not, so smoothed text still yields a usable count.
        n += std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
             std::abs(c.blue() - colour.blue()) < 40;
      }
    }
    return n;
  }

 private slots:
  void attachRules() {
    QWidget parent;
    auto* first = new QLabel(QStringLiteral("one"), &parent);
    auto* second = new QLabel(QStringLiteral("two"), &parent);
    CMyStaticLink link;
    QVERIFY(!link.Attach(nullptr));
    QVERIFY(link.Attach(first));
    QVERIFY(!link.Attach(second));
    QCOMPARE(link.window(), first);
    link.Detach();
    QCOMPARE(link.window(), nullptr);
    QVERIFY(link.Attach(second));
    delete second;  // destroying the label detaches
    QCOMPARE(link.window(), nullptr);
    // The link is usable again after its label was destroyed, and the first label, detached
    // earlier, can be taken a second time.
    QVERIFY(link.Attach(first));
  }

  void textLimits_data() {
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("targetLength");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("31 and 1023") << 31 << 1023 << true;
    // The refused rows leave the other length at 0, so just one limit is exceeded in each and the
    // refusal can be traced to it.
    QTest::newRow("32-character text") << 32 << 0 << false;
    QTest::newRow("1024-character target") << 0 << 1024 << false;
  }
  void textLimits() {
    QFETCH(int, textLength);
    QFETCH(int, targetLength);
    QFETCH(bool, accepted);
    QWidget parent;
    auto* label = new QLabel(QStringLiteral("own text of the static control, longer than 31"), &parent);
    CMyStaticLink link;
    QVERIFY(link.Attach(label));
    // Known values go in first, so that a refused Set can be seen to leave both the text and the
    // target as they were.
    QVERIFY(link.Set(QStringLiteral("before"), QStringLiteral("https://before.example/")));
    const QString text(textLength, QLatin1Char('t'));
    const QString target(targetLength, QLatin1Char('u'));
    QCOMPARE(link.Set(text, target), accepted);
    QCOMPARE(link.ShownText(), accepted ? (text.isEmpty() ? label->text().left(31) : text)
                                        : QStringLiteral("before"));
    QCOMPARE(link.OpenedTarget(), accepted ? (target.isEmpty() ? link.ShownText() : target)
                                           : QStringLiteral("https://before.example/"));
  }

  void paintsHoversAndOpens() {
    QWidget parent;
    parent.setFont(widgets::DialogFont());
    parent.resize(300, 80);
    auto* label = new QLabel(QStringLiteral("static text"), &parent);
    label->setGeometry(10, 10, 200, 20);
    auto* outside = new QLabel(QStringLiteral("elsewhere"), &parent);
    outside->setGeometry(10, 50, 200, 20);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    CMyStaticLink link;
    QVERIFY(link.Attach(label));
    // With an empty target the shown text doubles as the address, which is why the click below is
    // expected to open this same URL.
    QVERIFY(link.Set(QStringLiteral("https://shown.example/"), QString()));
    QVERIFY(link.font().underline());
    QCOMPARE(link.font().family(), parent.font().family());
    // Blue marks the idle link and red the hovered one. Each state also checks that the other
    // colour is gone, so a partial repaint would fail.
    QVERIFY(CountPixels(label, QColor(0, 0, 255)) > 0);
    QCOMPARE(CountPixels(label, QColor(255, 0, 0)), 0);

    QTest::mouseMove(label, QPoint(20, 10));
    QTRY_VERIFY(link.hovered());
    QCOMPARE(QWidget::mouseGrabber(), label);
    QVERIFY(CountPixels(label, QColor(255, 0, 0)) > 0);
    QCOMPARE(CountPixels(label, QColor(0, 0, 255)), 0);
    // The point (20, 60) lies on the second label, which covers y 50 to 69, and so outside the
    // link's label; leaving must end both the hover state and the mouse grab.
    QTest::mouseMove(&parent, QPoint(20, 60));
    QTRY_VERIFY(!link.hovered());
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    UrlCatcher catcher;
    // The handler's slot is called by its name, so "open" must match the slot in UrlCatcher. It is
    // unregistered before the catcher goes out of scope, as the desktop services would otherwise
    // keep a pointer to a destroyed object.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(20, 10));
    // Sent while the handler is still registered, so the one-entry list below also proves that the
    // right button opens nothing.
    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(20, 10));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://shown.example/"))});

    link.Detach();
    QCOMPARE(CountPixels(label, QColor(0, 0, 255)), 0);  // the label paints itself again
    QCOMPARE(label->cursor().shape(), Qt::ArrowCursor);
  }
};

}  // namespace mendora

QTEST_MAIN(mendora::MyStaticLinkTest)
#include "my_static_link_test.moc"
