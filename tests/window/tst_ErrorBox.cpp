/*
 * Raises the error box through ShowError and checks how it looks, where it sits and which inputs
 * close it. Each test first installs a TBoxAnswerer, whose hook receives the QMessageBox, copies
 * its state into a TSeenBox and then runs the test's own answer to dismiss it. The checks on that
 * record come after ShowError has returned, so the hook has to gather whatever they need while the
 * box still exists.
 */
#include "ErrorBox.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <functional>

namespace {

// What a box looked like while it was up.
struct TSeenBox {
    // Counts the hook's calls, so a test expecting 1 fails both when no box came and when a second
    // one followed.
    int shown = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool okIsDefaultAndEscape = false;
    bool wrapped = false;
    QRect frame;
};

// Answers every box with answer after noting what it saw; restores the previous hook on exit.
class TBoxAnswerer {
public:
    TBoxAnswerer(TSeenBox& seen, std::function<void(QMessageBox&)> answer)
    {
        // The hook keeps a reference to seen but its own copy of answer, so the record must
        // outlive the answerer. The tests declare seen first, which makes it the last to be
        // destroyed.
        m_previous = SetModalBoxHook([&seen, answer](QMessageBox& box) {
            ++seen.shown;
            seen.title = box.windowTitle();
            seen.text = box.text();
            seen.icon = box.icon();
            for (QAbstractButton* button : box.buttons())
                seen.buttons << button->text();
            // The size test comes first so that first() is not called on an empty button list.
            seen.okIsDefaultAndEscape = box.buttons().size() == 1
                && box.defaultButton() == box.buttons().first()
                && box.escapeButton() == box.buttons().first();
            // Qt gives the label holding the message text this object name. If no such label is
            // found, wrapped stays false.
            if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                seen.wrapped = label->wordWrap();
            seen.frame = box.frameGeometry();
            // Comes last because the answer closes the box, and the geometry above has to be read
            // before that.
            answer(box);
        });
    }
    ~TBoxAnswerer() { SetModalBoxHook(m_previous); }

private:
    TModalBoxHook m_previous;
};

// Keys go to the focused child, as real typing would, or to the box itself when nothing in it has
// focus.
QWidget* KeyTarget(QMessageBox& box)
{
    return box.focusWidget() ? box.focusWidget() : &box;
}

} // namespace

class TestErrorBox : public QObject {
    Q_OBJECT

private slots:
    void looks_data();
    void looks();
    void closes_data();
    void closes();
};

void TestErrorBox::looks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wraps");

    QTest::newRow("short") << "INI-Datei wurde nicht gefunden oder konnte nicht korrekt "
                              "eingelesen werden !"
                           << false;
    QTest::newRow("long") << QString("Programm konnte den Media-Player nicht installieren, da die "
                                     "entsprechende Klangdatei nicht gefunden wurde ! ")
                                 .repeated(6)
                          << true;
}

void TestErrorBox::looks()
{
    QFETCH(QString, text);
    QFETCH(bool, wraps);

    TSeenBox seen;
    TBoxAnswerer answerer(seen, [](QMessageBox& box) { box.buttons().first()->click(); });
    ShowError(text);

    QCOMPARE(seen.shown, 1);
    QCOMPARE(seen.title, QStringLiteral("Fehler"));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList { QStringLiteral("OK") });
    QVERIFY(seen.okIsDefaultAndEscape);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(seen.frame), "the box does not fit on the screen");
    // Allows for integer rounding of the centres: an offset of 1,1 gives a length of 2 and passes,
    // while 2,1 gives 3 and fails.
    QVERIFY2((seen.frame.center() - screen.center()).manhattanLength() <= 2,
        qPrintable(QString("box centred at %1,%2, screen at %3,%4")
                       .arg(seen.frame.center().x())
                       .arg(seen.frame.center().y())
                       .arg(screen.center().x())
                       .arg(screen.center().y())));
    if (wraps)
        QVERIFY2(seen.wrapped, "a long text runs on in one line");
}

void TestErrorBox::closes_data()
{
    QTest::addColumn<int>("key"); // 0: a mouse click on the button

    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("click") << 0;
}

void TestErrorBox::closes()
{
    QFETCH(int, key);

    TSeenBox seen;
    QAbstractButton* clicked = nullptr;
    bool stillOpen = false;
    TBoxAnswerer answerer(seen, [&](QMessageBox& box) {
        if (key != 0)
            QTest::keyClick(KeyTarget(box), Qt::Key(key));
        else
            QTest::mouseClick(box.buttons().first(), Qt::LeftButton);
        clicked = box.clickedButton();
        // Read before done(0) below, so a box that ignored the input still fails the test after
        // being forced shut.
        stillOpen = box.isVisible();
        // Nobody may be left facing a box that did not close.
        if (stillOpen)
            box.done(0);
    });
    ShowError(QStringLiteral("Etwas ging schief !"));

    QCOMPARE(seen.shown, 1);
    QVERIFY(!stillOpen);
    QVERIFY(clicked);
    QCOMPARE(clicked->text(), QStringLiteral("OK"));
}

QTEST_MAIN(TestErrorBox)
#include "tst_ErrorBox.moc"
