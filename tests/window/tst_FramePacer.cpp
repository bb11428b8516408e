#include "ErrorBox.h"
#include "FramePacer.h"
#include "ScreenPixels.h"
#include "SmallDigitComp.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// A window with the two kinds of control a run changes: a digit display, which repaints at once
// when written, and a label, which asks for a paint at the next turn of the message loop.
class TPacedWindow final {
public:
    explicit TPacedWindow(int frameMs)
    {
        Digits = new TSmallDigits(&Window);
        Digits->SetShowDigits(4);
        Digits->move(4, 4);
        Text = new QLabel(QStringLiteral("Verbunden..."), &Window);
        Text->setGeometry(4, 30, 150, 20);
        Window.resize(160, 60);
        Pacer = std::make_unique<TFramePacer>(Window, frameMs);
        Window.show();
    }

    // What the window's backing store holds is what a paint last put on the screen.
    bool OnScreen() { return PaintedForScreen(Window) == RenderedNow(Window); }

    // Changes one control: "digits" writes the next count, "label" sets the next text.
    void Change(const QString& control)
    {
        ++m_changes;
        if (control == QLatin1String("digits"))
            Digits->SetDigitValue(m_changes % 10000);
        else
            Text->setText(QStringLiteral("Bytes Recvd: %1/100").arg(m_changes));
    }

    QWidget Window;
    TSmallDigits* Digits = nullptr;
    QLabel* Text = nullptr;
    std::unique_ptr<TFramePacer> Pacer;

private:
    int m_changes = 0;
};

class TPaintCounter final : public QObject {
public:
    explicit TPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

// Answers the next modal box, noting whether the window was on the screen as the box came up.
class TBoxWitness final {
public:
    explicit TBoxWitness(TPacedWindow& window)
    {
        m_previous = SetModalBoxHook([this, &window](QMessageBox& box) {
            OnScreenAtBox = window.OnScreen();
            box.done(QMessageBox::Ok);
        });
    }
    ~TBoxWitness() { SetModalBoxHook(m_previous); }
    TBoxWitness(const TBoxWitness&) = delete;
    TBoxWitness& operator=(const TBoxWitness&) = delete;

    bool OnScreenAtBox = false;

private:
    TModalBoxHook m_previous;
};

using TRelease = std::function<void(TPacedWindow&)>;

} // namespace

class TestFramePacer final : public QObject {
    Q_OBJECT

private slots:
    void withoutPacingPaintsAsUsual_data();
    void withoutPacingPaintsAsUsual();
    void heldBackWithinFrameUntilReleased_data();
    void heldBackWithinFrameUntilReleased();
    void changeAfterQuietFramePaintsAtOnce_data();
    void changeAfterQuietFramePaintsAtOnce();
    void atMostOnePaintPerFrame_data();
    void atMostOnePaintPerFrame();
};

void TestFramePacer::withoutPacingPaintsAsUsual_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("digits") << "digits";
    QTest::newRow("label") << "label";
}

void TestFramePacer::withoutPacingPaintsAsUsual()
{
    QFETCH(QString, control);
    TPacedWindow w(60000);
    QVERIFY(QTest::qWaitForWindowExposed(&w.Window));
    for (int i = 0; i < 3; ++i) {
        w.Change(control);
        QCoreApplication::processEvents();
        QVERIFY(w.OnScreen());
    }
}

// A change within a frame of the last paint waits until something releases it.
void TestFramePacer::heldBackWithinFrameUntilReleased_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("frameMs");
    QTest::addColumn<TRelease>("release");

    const TRelease flush = [](TPacedWindow& w) { w.Pacer->FlushNow(); };
    const TRelease pacingOff = [](TPacedWindow& w) { w.Pacer->SetPacing(false); };
    const TRelease box = [](TPacedWindow& w) {
        TBoxWitness witness(w);
        QMessageBox shown(QMessageBox::Critical, QStringLiteral("Fehler"), QStringLiteral("x"));
        ExecModalBox(shown);
        QVERIFY(witness.OnScreenAtBox);
    };
    const TRelease frameEnd
        = [](TPacedWindow& w) { QTRY_VERIFY_WITH_TIMEOUT(w.OnScreen(), 10000); };
    QTest::newRow("digits, flushed") << "digits" << 60000 << flush;
    QTest::newRow("label, flushed") << "label" << 60000 << flush;
    QTest::newRow("digits, pacing switched off") << "digits" << 60000 << pacingOff;
    QTest::newRow("label, modal box") << "label" << 60000 << box;
    QTest::newRow("digits, modal box") << "digits" << 60000 << box;
    QTest::newRow("digits, frame over") << "digits" << 1000 << frameEnd;
    QTest::newRow("label, frame over") << "label" << 1000 << frameEnd;
}

void TestFramePacer::heldBackWithinFrameUntilReleased()
{
    QFETCH(QString, control);
    QFETCH(int, frameMs);
    QFETCH(TRelease, release);

    TPacedWindow w(frameMs);
    QVERIFY(QTest::qWaitForWindowExposed(&w.Window));
    QCoreApplication::processEvents();
    w.Pacer->SetPacing(true);
    w.Pacer->FlushNow();
    QVERIFY(w.OnScreen());
    QElapsedTimer sinceLastPaint;
    sinceLastPaint.start();

    w.Change(control);
    QCoreApplication::processEvents();
    // A machine that stalled for a whole frame has rightly painted it already.
    if (sinceLastPaint.elapsed() < frameMs)
        QVERIFY(!w.OnScreen());

    release(w);
    QVERIFY(w.OnScreen());
}

void TestFramePacer::changeAfterQuietFramePaintsAtOnce_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("digits") << "digits";
    QTest::newRow("label") << "label";
}

// A slow engine changes the window seldom: each change then shows as soon as it is made, as it
// would without pacing.
void TestFramePacer::changeAfterQuietFramePaintsAtOnce()
{
    QFETCH(QString, control);
    constexpr int FrameMs = 50;
    TPacedWindow w(FrameMs);
    QVERIFY(QTest::qWaitForWindowExposed(&w.Window));
    w.Pacer->SetPacing(true);
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(2 * FrameMs);
        w.Change(control);
        if (control == QLatin1String("label"))
            QCoreApplication::processEvents();
        QVERIFY(w.OnScreen());
    }
}

void TestFramePacer::atMostOnePaintPerFrame_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("digits") << "digits";
    QTest::newRow("label") << "label";
}

// Changes as fast as a run makes them, with the message loop turning in between: the control is
// painted about once per frame, and its last state is on the screen one frame after the last
// change at the latest.
void TestFramePacer::atMostOnePaintPerFrame()
{
    QFETCH(QString, control);
    constexpr int FrameMs = 50;
    TPacedWindow w(FrameMs);
    QVERIFY(QTest::qWaitForWindowExposed(&w.Window));
    QCoreApplication::processEvents();
    w.Pacer->SetPacing(true);
    TPaintCounter counter(control == QLatin1String("digits") ? static_cast<QWidget&>(*w.Digits)
                                                             : static_cast<QWidget&>(*w.Text));

    QElapsedTimer clock;
    clock.start();
    int changes = 0;
    while (clock.elapsed() < 10 * FrameMs) {
        w.Change(control);
        ++changes;
        QCoreApplication::processEvents();
    }
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(counter.Paints <= elapsed / FrameMs + 2,
        qPrintable(QStringLiteral("%1 paints for %2 changes in %3 ms")
                       .arg(counter.Paints)
                       .arg(changes)
                       .arg(elapsed)));
    QVERIFY(counter.Paints >= 2); // the frames did paint while the changes went on
    QTRY_VERIFY_WITH_TIMEOUT(w.OnScreen(), 10 * FrameMs);
}

QTEST_MAIN(TestFramePacer)
#include "tst_FramePacer.moc"
