/*
 * Checks how a list's bytes become display text and file names, and which byte strings pass as
 * UTF-8. Qt Test pairs each test with the slot of the same name ending in _data and runs it once
 * for each row that slot adds. The rows hold literal input and output bytes, so an expectation
 * does not rest on the conversions it checks. One test goes without a table and runs through the
 * byte values itself.
 */
#include "AnsiText.h"

#include <QTest>

class TestAnsiText : public QObject {
    Q_OBJECT

private slots:
    void conversions_data();
    void conversions();
    void everyByteSurvivesTheRoundTrip();
    void utf8Validity_data();
    void utf8Validity();
};

void TestAnsiText::conversions_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("utf8"); // the list's encoding
    QTest::addColumn<QString>("display");
    QTest::addColumn<QByteArray>("fileName");

    QTest::newRow("ASCII stays") << QByteArray("Alpha_index.html") << false
                                 << QStringLiteral("Alpha_index.html")
                                 << QByteArray("Alpha_index.html");
    // Byte 0x80 becomes U+20AC on screen, and its file name is that character in UTF-8, E2 82 AC.
    QTest::newRow("0x80 is the euro sign")
        << QByteArray("\x80") << false << QStringLiteral("\u20ac") << QByteArray("\xe2\x82\xac");
    // The literals are split before an "e" because a hex escape takes in every hex digit after it:
    // "\xdfe" would be one value too large for a char.
    QTest::newRow("German umlauts and sharp s") << QByteArray("M\xfcller Stra\xdf"
                                                              "e \xc4\xd6")
                                                << false << QStringLiteral("Müller Straße ÄÖ")
                                                << QByteArray("M\xc3\xbcller Stra\xc3\x9f"
                                                              "e \xc3\x84\xc3\x96");
    QTest::newRow("0x80..0x9F take the code page's characters")
        << QByteArray("\x84\x93\x94\x96\x99\x9f") << false
        << QStringLiteral("\u201e\u201c\u201d\u2013\u2122\u0178")
        << QStringLiteral("\u201e\u201c\u201d\u2013\u2122\u0178").toUtf8();
    // Windows-1252 gives these five bytes no character, so each takes the code point of its own
    // number: 0x81 becomes U+0081, in UTF-8 C2 81. Dropping them would let different names
    // collide.
    QTest::newRow("undefined bytes keep their number")
        << QByteArray("\x81\x8d\x8f\x90\x9d") << false
        << QStringLiteral("\u0081\u008d\u008f\u0090\u009d")
        << QByteArray("\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
    QTest::newRow("0xFF is y with diaeresis")
        << QByteArray("\xff") << false << QStringLiteral("\u00ff") << QByteArray("\xc3\xbf");
    QTest::newRow("a UTF-8 list's names stay as written")
        << QByteArray("Suchmaschine Gr\xc3\xb6\xc3\x9f"
                      "e \xe2\x82\xac")
        << true << QStringLiteral("Suchmaschine Größe €")
        << QByteArray("Suchmaschine Gr\xc3\xb6\xc3\x9f"
                      "e \xe2\x82\xac");
    // Left behind by an earlier Windows-1252 list when a UTF-8 one failed part-way.
    QTest::newRow("Windows-1252 bytes in a UTF-8 list") << QByteArray(
        "M\xfcller") << true << QStringLiteral("Müller") << QByteArray("M\xc3\xbcller");
}

void TestAnsiText::conversions()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, utf8);
    QFETCH(QString, display);
    QFETCH(QByteArray, fileName);
    const TListEncoding encoding = utf8 ? TListEncoding::Utf8 : TListEncoding::Windows1252;
    QCOMPARE(AnsiToDisplay(text, encoding), display);
    QCOMPARE(AnsiToFileName(text, encoding), fileName);
}

void TestAnsiText::everyByteSurvivesTheRoundTrip()
{
    // No two bytes may become the same file name, or one engine's control files would
    // overwrite another's.
    QSet<QByteArray> names;
    // Zero is left out, so 255 values go in. The set drops duplicates, and a size of 255 therefore
    // means that no two bytes gave the same name.
    for (int byte = 1; byte < 256; ++byte)
        names.insert(AnsiToFileName(QByteArray(1, char(byte)), TListEncoding::Windows1252));
    QCOMPARE(names.size(), 255);
}

void TestAnsiText::utf8Validity_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    QTest::newRow("empty") << QByteArray() << true;
    // The text has eight bytes; length 9 takes in the literal's closing zero as well, so a NUL
    // must pass too.
    QTest::newRow("ASCII and controls") << QByteArray("[A]\r\n\x01\x1a\x7f", 9) << true;
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xc3\xb6 \xe2\x82\xac \xf0\x9f\x98\x80") << true;
    QTest::newRow("highest code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf") << true;
    QTest::newRow("Windows-1252 umlaut") << QByteArray("Gr\xf6\xdf"
                                                       "e")
                                         << false;
    QTest::newRow("stray continuation byte") << QByteArray("a\x80") << false;
    QTest::newRow("sequence cut by the end") << QByteArray("a\xe2\x82") << false;
    QTest::newRow("sequence cut by ASCII") << QByteArray("\xe2\x82x") << false;
    // C0 AF would decode to 0x2F, the slash, which fits in one byte. The next two rows spell the
    // same slash in three and four bytes.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("overlong four bytes") << QByteArray("\xf0\x80\x80\xaf") << false;
    // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 may not hold.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // One past the highest code point: F4 90 80 80 would be U+110000.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("F5 never begins a sequence") << QByteArray("\xf5\x80\x80\x80") << false;
    QTest::newRow("0xFF") << QByteArray("\xff") << false;
}

void TestAnsiText::utf8Validity()
{
    QFETCH(QByteArray, bytes);
    QTEST(IsValidUtf8(bytes), "valid");
}

QTEST_GUILESS_MAIN(TestAnsiText)
#include "tst_AnsiText.moc"
