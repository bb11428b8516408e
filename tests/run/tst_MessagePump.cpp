// The pump leaves out a turn of the message loop right after the last one; what it must never do
// is leave messages waiting for good, whether pumps come back to back or after a quiet spell.

#include "MessagePump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

class tst_MessagePump : public QObject {
    Q_OBJECT

private slots:
    void handlesWhatWaits_data();
    void handlesWhatWaits();
};

void tst_MessagePump::handlesWhatWaits_data()
{
    QTest::addColumn<int>("quietMs");
    QTest::addColumn<bool>("loopTurnedJustBefore");

    // A run that pumps without ever waiting: each pump follows the last within microseconds.
    QTest::newRow("pumps back to back") << 0 << true;
    // The loop last turned long ago: the first pump must turn it.
    QTest::newRow("after a quiet spell") << 5 * TMessagePump::QuietMs << true;
    QTest::newRow("loop never turned") << 0 << false;
}

void tst_MessagePump::handlesWhatWaits()
{
    QFETCH(int, quietMs);
    QFETCH(bool, loopTurnedJustBefore);

    TMessagePump pump;
    if (loopTurnedJustBefore)
        QCoreApplication::processEvents();
    QThread::msleep(static_cast<unsigned long>(quietMs));

    bool handled = false;
    QTimer::singleShot(0, this, [&] { handled = true; });
    QElapsedTimer clock;
    clock.start();
    int pumps = 0;
    while (!handled && clock.elapsed() < 5000) {
        pump.Pump();
        ++pumps;
    }
    QVERIFY(handled);
    if (quietMs > TMessagePump::QuietMs || !loopTurnedJustBefore)
        QCOMPARE(pumps, 1);
}

QTEST_GUILESS_MAIN(tst_MessagePump)
#include "tst_MessagePump.moc"
