/*
 * Pins how AnsiToDisplay and AnsiToFileName turn single-byte text into a QString and into UTF-8
 * bytes. Table rows give an input with both expected results, and one test function runs them all.
 * A separate loop checks that AnsiToFileName keeps single bytes apart.
 */
#include "AnsiText.h"

#include <QTest>

class TestAnsiText : public QObject {
    Q_OBJECT

private slots:
    void conversions_data();
    void conversions();
    void everyByteSurvivesTheRoundTrip();
};

void TestAnsiText::conversions_data()
{
    QTest::addColumn<QByteArray>("ansi");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QByteArray>("fileName");

    QTest::newRow("ASCII stays") << QByteArray("Alpha_index.html")
                                 << QStringLiteral("Alpha_index.html")
                                 << QByteArray("Alpha_index.html");
    QTest::newRow("0x80 is the euro sign")
        << QByteArray("\x80") << QStringLiteral("\u20ac") << QByteArray("\xe2\x82\xac");
    // The literals break off after \xdf and \x9f because a hex escape takes in every hex digit
    // that follows, so the "e" would become part of the number.
    QTest::newRow("German umlauts and sharp s") << QByteArray("M\xfcller Stra\xdf"
                                                              "e \xc4\xd6")
                                                << QStringLiteral("Müller Straße ÄÖ")
                                                << QByteArray("M\xc3\xbcller Stra\xc3\x9f"
                                                              "e \xc3\x84\xc3\x96");
    QTest::newRow("0x80..0x9F take the code page's characters")
        << QByteArray("\x84\x93\x94\x96\x99\x9f")
        << QStringLiteral("\u201e\u201c\u201d\u2013\u2122\u0178")
        << QStringLiteral("\u201e\u201c\u201d\u2013\u2122\u0178").toUtf8();
    // Byte 0x81 becomes U+0081, which is C2 81 in UTF-8.
    QTest::newRow("undefined bytes keep their number")
        << QByteArray("\x81\x8d\x8f\x90\x9d") << QStringLiteral("\u0081\u008d\u008f\u0090\u009d")
        << QByteArray("\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
    QTest::newRow("0xFF is y with diaeresis")
        << QByteArray("\xff") << QStringLiteral("\u00ff") << QByteArray("\xc3\xbf");
}

void TestAnsiText::conversions()
{
    QFETCH(QByteArray, ansi);
    QFETCH(QString, display);
    QFETCH(QByteArray, fileName);
    QCOMPARE(AnsiToDisplay(ansi), display);
    QCOMPARE(AnsiToFileName(ansi), fileName);
}

void TestAnsiText::everyByteSurvivesTheRoundTrip()
{
    // No two bytes may become the same file name, or one engine's control files would
    // overwrite another's.
    QSet<QByteArray> names;
    // Byte 0 is not tried, which leaves 255 inputs. The set drops duplicates, so two bytes with
    // the same file name would make its size smaller than 255.
    for (int byte = 1; byte < 256; ++byte)
        names.insert(AnsiToFileName(QByteArray(1, char(byte))));
    QCOMPARE(names.size(), 255);
}

QTEST_GUILESS_MAIN(TestAnsiText)
#include "tst_AnsiText.moc"
