/*
 * Tests the about box TFCopyright in two ways. The tests of places, looks and address build a box,
 * never show it, and read its widgets or a picture grabbed from it. The others call ShowModal,
 * which returns only once the box is closed, so a TDialogAnswerer must be in place first: its hook
 * runs while the box is up, acts on it as a user would and notes what it sees in local variables.
 * Most checks on those notes follow after ShowModal has returned.
 */
#include "Copyright.h"
#include "ErrorBox.h"
#include "Hauptprogramm.h"
#include "ProgramNames.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <functional>

namespace {

// Answers the about box while it is up; restores the previous hook on exit.
class TDialogAnswerer {
public:
    // The hook keeps its own copy of answer, so it does not depend on the parameter's lifetime.
    // The cast is unchecked: while an answerer lives, TFCopyright boxes must be the only dialogs
    // that reach the hook. The fallback result -1 differs from Accepted (1) and Rejected (0), so
    // it cannot pass for a regular close.
    explicit TDialogAnswerer(std::function<void(TFCopyright&)> answer)
    {
        m_previous = SetModalDialogHook([answer](QDialog& dialog) {
            auto& box = static_cast<TFCopyright&>(dialog);
            answer(box);
            // A box that the answer did not close is closed here, so that no test can hang.
            if (box.isVisible())
                box.done(-1);
        });
    }
    ~TDialogAnswerer() { SetModalDialogHook(m_previous); }

private:
    TModalDialogHook m_previous;
};

// Keys go to the widget that has the focus, as from a real keyboard; a key it ignores travels up
// to the dialog. With no focus widget the dialog itself gets the key.
QWidget* KeyTarget(QDialog& dialog)
{
    return dialog.focusWidget() ? dialog.focusWidget() : &dialog;
}

QPoint ScreenCentre()
{
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

// A maker's web address for the boxes that show one; the build itself names none by default.
const QString MakerAddress = QStringLiteral("https://maker.test/");

} // namespace

class TestCopyright : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void looks();
    void withoutAddress_sameBoxWithoutTheLink();
    void buildsAddress_noStandIn();
    void closes_data();
    void closes();
    void comesBackWhereItWasLeft();
    void label4Click_data();
    void label4Click();
};

void TestCopyright::layout_data()
{
    // Places are relative to the parent widget. The group box sits at 0,0, so places inside it are
    // box coordinates as well.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text"); // null: a line of our own, any text that fits

    // The rows stack without gaps: the logo ends at 15 + 70 = 85, where the first text line
    // starts, and each line of 13 leads to the next, 85, 98, 111, 124, 137. The button is centred:
    // 64 + 75 + 64 = 203.
    QTest::newRow("group box") << "GroupBox1" << QRect(0, 0, 203, 193) << "";
    QTest::newRow("logo") << "Image1" << QRect(2, 15, 199, 70) << "";
    QTest::newRow("name and version") << "Label1" << QRect(2, 85, 199, 13) << ProgramTitle();
    QTest::newRow("maker") << "Label2" << QRect(2, 98, 199, 13) << QString();
    QTest::newRow("rights") << "Label3" << QRect(2, 111, 199, 13) << QString();
    QTest::newRow("years") << "Label5" << QRect(2, 124, 199, 13) << QString();
    QTest::newRow("web address") << "Label4" << QRect(2, 137, 199, 13) << MakerAddress;
    QTest::newRow("OK") << "Button1" << QRect(64, 160, 75, 25) << "&OK";
}

void TestCopyright::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);

    TFCopyright box(MakerAddress);
    auto* widget = box.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name + " is missing"));
    QCOMPARE(widget->geometry(), place);

    // A label without text, such as one that shows only a picture, skips the text checks; the cast
    // in the else branch then gives null, and only its place has been compared.
    if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
        // Null and empty differ here: QString() leaves the wording open, while "" would demand an
        // empty text.
        if (!text.isNull())
            QCOMPARE(label->text(), text);
        QVERIFY(label->alignment() & Qt::AlignHCenter);
        const QFontMetrics metrics(label->font());
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= place.width(),
            qPrintable(label->text() + " is wider than its label"));
        QVERIFY2(metrics.height() <= place.height(),
            qPrintable(QString("text %1 px high").arg(metrics.height())));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), text);
    }
}

void TestCopyright::looks()
{
    TFCopyright box(MakerAddress);
    QCOMPARE(box.windowTitle(), QStringLiteral("Copyright"));
    QCOMPARE(box.size(), QSize(203, 193));
    // The main window's face and size, on every label.
    for (const QLabel* label : std::initializer_list<const QLabel*> {
             box.Label1, box.Label2, box.Label3, box.Label5, box.Label4 }) {
        // QFontInfo tells which font is really used after matching, so two requests that end in
        // the same face compare equal.
        QCOMPARE(QFontInfo(label->font()).family(), QFontInfo(ProgramFont()).family());
        QCOMPARE(QFontInfo(label->font()).pixelSize(), QFontInfo(ProgramFont()).pixelSize());
    }
    // Equal least and greatest sizes mean that the user cannot resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(box.GroupBox1->title().isEmpty());
    QCOMPARE(box.Image1->pixmap().size(), QSize(197, 70));
    QCOMPARE(box.Label4->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QVERIFY(box.Label4->font().underline());
    QCOMPARE(box.Label4->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(box.GoToWeb.Url, MakerAddress);
    QVERIFY(box.Button1->isDefault());

    // White behind the labels, the logo on white, the logo centred in its area.
    const QImage picture = box.grab().toImage();
    // The first point lies in the Label2 line (y 98 to 110), left of its centred text. The second
    // is the logo's leftmost column at half its height.
    QCOMPARE(picture.pixelColor(6, 100), QColor(Qt::white));
    QCOMPARE(picture.pixelColor(2 + 1, 15 + 35), QColor(Qt::white));
    const QImage logo = box.Image1->pixmap().toImage();
    // A logo 197 wide in an area of 199 leaves 1 pixel on each side, so its corner is at 2 + 1 =
    // 3, 15. The last point, 196,69, lands on 199,84, still inside the area.
    for (const QPoint& p : { QPoint(0, 0), QPoint(100, 35), QPoint(196, 69) })
        QCOMPARE(picture.pixelColor(p + QPoint(3, 15)), logo.pixelColor(p));
}

// Without a web address the box is the same box, pixel for pixel, with its link's line left white.
void TestCopyright::withoutAddress_sameBoxWithoutTheLink()
{
    TFCopyright linked(MakerAddress);
    // The braces matter: with QString() in their place this line would declare a function instead
    // of a box.
    TFCopyright plain(QString {});
    QVERIFY(plain.Label4->isHidden());
    QVERIFY(plain.GoToWeb.Url.isEmpty());

    const QImage withLink = linked.grab().toImage();
    const QImage without = plain.grab().toImage();
    // Equal sizes come first, because the loop takes its bounds from one picture and reads both.
    QCOMPARE(without.size(), withLink.size());
    const QRect line = linked.Label4->geometry();
    int linkPixels = 0;
    for (int y = 0; y < without.height(); ++y) {
        for (int x = 0; x < without.width(); ++x) {
            if (line.contains(x, y)) {
                QCOMPARE(without.pixelColor(x, y), QColor(Qt::white));
                // Counts the link's coloured pixels. Without this count the comparison would also
                // pass if neither box drew a link.
                linkPixels += withLink.pixelColor(x, y) != QColor(Qt::white);
            } else if (without.pixel(x, y) != withLink.pixel(x, y)) {
                QFAIL(qPrintable(QString("the boxes differ at %1,%2").arg(x).arg(y)));
            }
        }
    }
    QVERIFY2(linkPixels > 0, "the box with an address shows no link");
}

// Whatever the build names is a page that can be opened, never a reserved stand-in name.
void TestCopyright::buildsAddress_noStandIn()
{
    const QString address = TFCopyright::WebAddress();
    // Built without an argument, the box must take the address that WebAddress gives.
    TFCopyright box;
    QCOMPARE(box.GoToWeb.Url, address);
    QCOMPARE(box.Label4->isHidden(), address.isEmpty());
    // A build without an address is valid; the hidden label has been checked, and there is no URL
    // to judge.
    if (address.isEmpty())
        return;
    const QUrl url(address);
    QVERIFY2(
        url.isValid() && (url.scheme() == "https" || url.scheme() == "http"), qPrintable(address));
    // The last part of the host name: "maker.test" gives "test", and a name without dots gives
    // itself. example.com needs its own check below, since its last part is the ordinary "com".
    const QString top = url.host().section(u'.', -1);
    QVERIFY2(!QStringList({ "example", "test", "invalid", "localhost" }).contains(top)
            && !url.host().endsWith(".example.com") && url.host() != "example.com",
        qPrintable(address + " is a stand-in"));
}

void TestCopyright::closes_data()
{
    QTest::addColumn<int>("key"); // 0: a click on OK; -1: the window's close box
    QTest::addColumn<int>("result");

    // Esc counts as OK here, unlike in a plain QDialog, where it rejects. Only the close box gives
    // Rejected.
    QTest::newRow("OK") << 0 << int(QDialog::Accepted);
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(QDialog::Accepted);
    QTest::newRow("close box") << -1 << int(QDialog::Rejected);
}

void TestCopyright::closes()
{
    QFETCH(int, key);
    QFETCH(int, result);

    TFCopyright box;
    bool closedByAnswer = false;
    // A failed QVERIFY in here leaves only the lambda, not the test. closedByAnswer then stays
    // false, and the check after ShowModal stops the test.
    TDialogAnswerer answerer([&](TFCopyright& shown) {
        QVERIFY(shown.isVisible());
        QVERIFY(shown.isModal());
        if (key == 0)
            QTest::mouseClick(shown.Button1, Qt::LeftButton);
        else if (key == -1)
            shown.close();
        else
            QTest::keyClick(KeyTarget(shown), Qt::Key(key));
        // Read before the answerer's own fallback closes the box, so it tells whether the key or
        // click did it.
        closedByAnswer = !shown.isVisible();
    });

    QCOMPARE(box.ShowModal(), result);
    QVERIFY(closedByAnswer);
    QVERIFY(!box.isVisible());
}

void TestCopyright::comesBackWhereItWasLeft()
{
    TFCopyright box;
    QList<QPoint> centres;
    QList<QPoint> places;
    const QPoint movedTo(37, 41);
    // Only the first showing moves the box. The second must open at 37,41, and the third must do
    // so again without another move.
    TDialogAnswerer answerer([&](TFCopyright& shown) {
        centres << shown.frameGeometry().center();
        places << shown.pos();
        if (places.size() == 1)
            shown.move(movedTo);
        QTest::keyClick(KeyTarget(shown), Qt::Key_Escape);
    });

    box.ShowModal();
    box.ShowModal();
    box.ShowModal();

    QCOMPARE(places.size(), 3);
    // Two pixels of slack, x and y together, allow for rounding when halving odd sizes.
    QVERIFY2((centres[0] - ScreenCentre()).manhattanLength() <= 2, "first showing not centred");
    QCOMPARE(places[1], movedTo);
    QCOMPARE(places[2], movedTo);
}

void TestCopyright::label4Click_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QStringList>("expected");

    // The expected calls in order: the check comes first, and the start follows only if the check
    // said yes.
    const QString open = "start " + MakerAddress;
    QTest::newRow("no browser") << MakerAddress << false << true << QStringList { "check" };
    QTest::newRow("browser") << MakerAddress << true << true << QStringList { "check", open };
    QTest::newRow("browser does not start")
        << MakerAddress << true << false << QStringList { "check", open };
    // Nothing to open: not even the browser is looked for.
    QTest::newRow("no address") << QString() << true << true << QStringList {};
}

void TestCopyright::label4Click()
{
    QFETCH(QString, address);
    QFETCH(bool, available);
    QFETCH(bool, starts);
    QFETCH(QStringList, expected);

    TFCopyright box(address);
    QStringList calls;
    // Both browser functions are replaced, so the test opens no real browser and calls keeps their
    // order.
    box.GoToWeb.SetBrowser(
        [&](const QUrl&) {
            calls << "check";
            return available;
        },
        [&](const QUrl& url) {
            calls << "start " + url.toString();
            return starts;
        });
    int messages = 0;
    // Counts message boxes and closes each one at once, since an open one would block the test.
    // The guard below restores the hook even when a check returns early.
    const TModalBoxHook previous = SetModalBoxHook([&](QMessageBox& shown) {
        ++messages;
        shown.done(0);
    });
    auto restore = qScopeGuard([&] { SetModalBoxHook(previous); });

    bool stayedOpen = false;
    int windowsUp = 0;
    bool linkShown = false;
    TDialogAnswerer answerer([&](TFCopyright& shown) {
        linkShown = shown.Label4->isVisible();
        QTest::mouseClick(shown.Label4, Qt::LeftButton);
        // Lets events that the click has queued run before the windows are counted.
        QCoreApplication::processEvents();
        stayedOpen = shown.isVisible();
        for (QWidget* widget : QApplication::topLevelWidgets())
            windowsUp += widget->isVisible();
        shown.Button1->click();
    });
    box.ShowModal();

    QCOMPARE(linkShown, !address.isEmpty());
    QCOMPARE(calls, expected);
    QVERIFY(stayedOpen);
    // The one visible window is the about box itself: a click on the link opens no other, even
    // when the browser is absent or fails to start.
    QCOMPARE(windowsUp, 1);
    QCOMPARE(messages, 0);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestCopyright)
#include "tst_Copyright.moc"
