// The names under which a run's answers are saved: no two submissions of a run, in flight at once
// or one after the other, hold one name, and a name whose submission left no answer is free again.

#include "ControlFileNames.h"

#include <QTest>

class tst_ControlFileNames : public QObject {
    Q_OBJECT

private slots:
    void claimsInOrder_data();
    void claimsInOrder();
    void manyOfOneName();
    void numberOfName_data();
    void numberOfName();
};

void tst_ControlFileNames::claimsInOrder_data()
{
    // Each step claims a name (its engine's part is "E_"), or, written "-NAME", releases one.
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArrayList>("claimed"); // what each claim gave, in order

    QTest::newRow("distinct names")
        << QByteArrayList { "E_a", "E_b" } << QByteArrayList { "E_a", "E_b" };
    QTest::newRow("the same name three times at once")
        << QByteArrayList { "E_", "E_", "E_" } << QByteArrayList { "E_", "E_ (2)", "E_ (3)" };
    QTest::newRow("the number goes before the extension") << QByteArrayList { "E_index.html",
        "E_index.html" } << QByteArrayList { "E_index.html", "E_index (2).html" };
    QTest::newRow("a released name is free again")
        << QByteArrayList { "E_", "-E_", "E_" } << QByteArrayList { "E_", "E_" };
    QTest::newRow("a released number is the next one again") << QByteArrayList { "E_", "E_", "E_",
        "-E_ (2)", "E_" } << QByteArrayList { "E_", "E_ (2)", "E_ (3)", "E_ (2)" };
    QTest::newRow("a number another name holds is passed over") << QByteArrayList { "E_x",
        "E_x (2)", "E_x" } << QByteArrayList { "E_x", "E_x (2)", "E_x (3)" };
    QTest::newRow("a numbered name asked for again is numbered once more")
        << QByteArrayList { "E_x", "E_x", "E_x (2)" }
        << QByteArrayList { "E_x", "E_x (2)", "E_x (2) (2)" };
}

void tst_ControlFileNames::claimsInOrder()
{
    QFETCH(QByteArrayList, steps);
    TControlFileNames names;
    QByteArrayList claimed;
    for (const QByteArray& step : steps) {
        if (step.startsWith('-'))
            names.Release(step.mid(1));
        else
            claimed << names.Claim(step, 2);
    }
    QTEST(claimed, "claimed");
}

void tst_ControlFileNames::manyOfOneName()
{
    // Every site ending in "/" asks for the same name: each claim finds its number at once, and
    // a new run starts from the name itself.
    TControlFileNames names;
    QSet<QByteArray> seen;
    for (int i = 0; i < 20000; ++i)
        seen.insert(names.Claim("E_", 2));
    QCOMPARE(seen.size(), 20000);
    QVERIFY(seen.contains("E_ (20000)"));
    names.Clear();
    QCOMPARE(names.Claim("E_", 2), QByteArray("E_"));
    QCOMPARE(names.Claim("E_", 2), QByteArray("E_ (2)"));
}

void tst_ControlFileNames::numberOfName_data()
{
    QTest::addColumn<QByteArray>("candidate");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("number"); // 0: not a numbered form of name

    QTest::newRow("numbered") << QByteArray("E_ (2)") << QByteArray("E_") << 2;
    QTest::newRow("before the extension")
        << QByteArray("E_index (12).html") << QByteArray("E_index.html") << 12;
    QTest::newRow("the name itself") << QByteArray("E_") << QByteArray("E_") << 0;
    QTest::newRow("number 1 is never written") << QByteArray("E_ (1)") << QByteArray("E_") << 0;
    QTest::newRow("leading zero") << QByteArray("E_ (02)") << QByteArray("E_") << 0;
    QTest::newRow("no digits") << QByteArray("E_ (x)") << QByteArray("E_") << 0;
    QTest::newRow("empty brackets") << QByteArray("E_ ()") << QByteArray("E_") << 0;
    QTest::newRow("after the extension")
        << QByteArray("E_index.html (2)") << QByteArray("E_index.html") << 0;
    QTest::newRow("another name") << QByteArray("F_ (2)") << QByteArray("E_") << 0;
}

void tst_ControlFileNames::numberOfName()
{
    QFETCH(QByteArray, candidate);
    QFETCH(QByteArray, name);
    QTEST(NumberOfName(candidate, name, 2).value_or(0), "number");
}

QTEST_GUILESS_MAIN(tst_ControlFileNames)
#include "tst_ControlFileNames.moc"
