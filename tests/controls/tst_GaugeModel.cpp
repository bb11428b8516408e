/*
 * Drives a TGaugeModel with short text commands and checks its bounds, clamping, percentage and
 * repaint answer. A row in rules_data holds setup writes, one write under test and the state
 * expected afterwards; rules replays them through Apply on a fresh gauge. The other two tests call
 * the model directly, for its starting state and for bounds that would cross.
 */
#include "Exception.h"
#include "GaugeModel.h"

#include <QTest>

namespace {

// Writes are given as a script: "min 5", "max 8", "progress 12".
bool Apply(TGaugeModel& gauge, const QString& step)
{
    // A step needs a word, one space and a number. Any word but min or max goes to SetProgress,
    // and toInt turns unreadable text into 0.
    const QStringList parts = step.split(' ');
    const int value = parts[1].toInt();
    if (parts[0] == QLatin1String("min"))
        return gauge.SetMinValue(value);
    if (parts[0] == QLatin1String("max"))
        return gauge.SetMaxValue(value);
    return gauge.SetProgress(value);
}

} // namespace

class TestGaugeModel : public QObject {
    Q_OBJECT

private slots:
    void startsAtZeroOfHundred();
    void rules_data();
    void rules();
    void crossingBoundsIsRefused();
};

void TestGaugeModel::startsAtZeroOfHundred()
{
    const TGaugeModel gauge;
    QCOMPARE(gauge.MinValue(), 0);
    QCOMPARE(gauge.MaxValue(), 100);
    QCOMPARE(gauge.Progress(), 0);
    QCOMPARE(gauge.Percent(), 0);
}

void TestGaugeModel::rules_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("repaint");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("percent");

    QTest::newRow("progress is stored")
        << QStringList {} << "progress 37" << true << 0 << 100 << 37 << 37;
    QTest::newRow("progress above max is stored as max")
        << QStringList {} << "progress 250" << true << 0 << 100 << 100 << 100;
    // Starting from 50 makes the clamp to 0 a real change; a fresh gauge already stands at 0.
    QTest::newRow("progress below min is stored as min")
        << QStringList { "progress 50" } << "progress -3" << true << 0 << 100 << 0 << 0;
    QTest::newRow("lowering max pulls progress down")
        << QStringList { "progress 12", "max 20" } << "max 8" << true << 0 << 8 << 8 << 100;
    QTest::newRow("the same max again changes nothing")
        << QStringList { "progress 12", "max 8" } << "max 8" << false << 0 << 8 << 8 << 100;
    QTest::newRow("raising min pulls progress up")
        << QStringList { "progress 3" } << "min 10" << true << 10 << 100 << 10 << 0;
    QTest::newRow("the same min again changes nothing")
        << QStringList { "min 10" } << "min 10" << false << 10 << 100 << 10 << 0;
    // Progress 0 is 0% of both 10 and 20, so the expected repaint comes from the new bound alone.
    QTest::newRow("a bound that leaves the percentage alone still repaints")
        << QStringList { "max 10" } << "max 20" << true << 0 << 20 << 0 << 0;
    // With max equal to min the range is 0 and cannot be divided by. The 5 is clamped to the
    // stored 0, hence no repaint.
    QTest::newRow("equal bounds show 0%")
        << QStringList { "max 0" } << "progress 5" << false << 0 << 0 << 0 << 0;
    QTest::newRow("percentage is truncated")
        << QStringList { "max 8" } << "progress 3" << true << 0 << 8 << 3 << 37;
    // 379 of 1000 is 37.9%, cut to the 37 already shown: the value is stored, yet the answer is
    // false.
    QTest::newRow("progress within the same percent needs no repaint") << QStringList { "max 1000",
        "progress 370" } << "progress 379" << false << 0 << 1000 << 379 << 37;
    QTest::newRow("percentage counts from min")
        << QStringList { "max 30", "min 10" } << "progress 15" << true << 10 << 30 << 15 << 25;
    // The range here is 4294967295, too wide for a 32-bit int even before scaling to percent.
    QTest::newRow("the widest range does not overflow")
        << QStringList { "max 2147483647", "min -2147483648" } << "progress 2147483647" << true
        << int(-2147483648LL) << 2147483647 << 2147483647 << 100;
}

void TestGaugeModel::rules()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, write);
    QFETCH(bool, repaint);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, percent);

    TGaugeModel gauge;
    for (const QString& step : setup)
        Apply(gauge, step);
    // Only this write's answer is compared; those of the setup steps are dropped.
    QCOMPARE(Apply(gauge, write), repaint);
    QCOMPARE(gauge.MinValue(), min);
    QCOMPARE(gauge.MaxValue(), max);
    QCOMPARE(gauge.Progress(), progress);
    QCOMPARE(gauge.Percent(), percent);
}

void TestGaugeModel::crossingBoundsIsRefused()
{
    TGaugeModel gauge;
    gauge.SetMaxValue(8);
    // 4 lies strictly inside 0 to 8, so a refused bound that still moved progress would show
    // below.
    gauge.SetProgress(4);
    QVERIFY_THROWS_EXCEPTION(Exception, gauge.SetMinValue(9));
    QVERIFY_THROWS_EXCEPTION(Exception, gauge.SetMaxValue(-1));
    QCOMPARE(gauge.MinValue(), 0);
    QCOMPARE(gauge.MaxValue(), 8);
    QCOMPARE(gauge.Progress(), 4);
}

QTEST_GUILESS_MAIN(TestGaugeModel)
#include "tst_GaugeModel.moc"
