/*
 * Checks the pictures in the application's Qt resources: whether they load, their size, their
 * number of colours, their lower left pixel and, for two glyphs, their drawn shape. Qt Test runs
 * initTestCase first, then fills a table from each _data slot and calls the slot of the same name
 * once per row. Shape is judged by counting connected groups of pixels, so a redrawn glyph passes
 * as long as its topology and shadow hold.
 */
#include "SiteherdResources.h"

#include <QImage>
#include <QSet>
#include <QtTest>

#include <functional>

namespace {

// Connected groups of pixels for which inGroup holds, neighbours counted across edges only.
int CountGroups(const QImage& image, const std::function<bool(QRgb)>& inGroup)
{
    // Pixels are entered when queued, not when taken out, so none is queued twice and the fill
    // ends.
    QSet<QPoint> seen;
    int groups = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (seen.contains({ x, y }) || !inGroup(image.pixel(x, y)))
                continue;
            // Each earlier fill ran until its group was exhausted, so an unseen matching pixel
            // must start a new group.
            ++groups;
            QList<QPoint> open { { x, y } };
            seen.insert({ x, y });
            while (!open.isEmpty()) {
                const QPoint p = open.takeLast();
                for (const QPoint& n :
                    { p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1) }) {
                    // The bounds test comes first because neighbours of border pixels lie outside
                    // the image and must not be read.
                    if (image.rect().contains(n) && !seen.contains(n) && inGroup(image.pixel(n))) {
                        seen.insert(n);
                        open << n;
                    }
                }
            }
        }
    }
    return groups;
}

// Alpha is compared too, since a fully transparent pixel may also have zero red, green and blue.
bool IsBlack(QRgb c)
{
    return qAlpha(c) == 255 && qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0;
}

bool IsShadow(QRgb c)
{
    return qAlpha(c) == 255 && qRed(c) == 128 && qGreen(c) == 128 && qBlue(c) == 128;
}

} // namespace

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InitSiteherdResources(); }
    void pictures_data();
    void pictures();
    void glyphs_data();
    void glyphs();
};

void TestResources::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("transparentCorner");

    QTest::newRow("start glyph") << ":/glyphs/start" << QSize(20, 20) << true;
    QTest::newRow("stop glyph") << ":/glyphs/stop" << QSize(20, 20) << true;
    QTest::newRow("icon") << ":/icon" << QSize(32, 32) << true;
    QTest::newRow("logo") << ":/logo" << QSize(197, 70) << false;
}

void TestResources::pictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, transparentCorner);

    const QImage image(path);
    // A failed check returns from the slot, so no pixel of a null image is read below.
    QVERIFY2(!image.isNull(), qPrintable(path + " does not load"));
    QCOMPARE(image.size(), size);
    // QRgb includes alpha, so transparent counts as a colour towards the limit of 16.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size()) + " colours"));
    const QRgb lowerLeft = image.pixel(0, image.height() - 1);
    if (transparentCorner)
        QCOMPARE(qAlpha(lowerLeft), 0);
    else
        QCOMPARE(lowerLeft, qRgb(255, 255, 255));
}

void TestResources::glyphs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("blackGroups");

    QTest::newRow("start: one closed loop") << ":/glyphs/start" << 1;
    QTest::newRow("stop: two ends, not joined") << ":/glyphs/stop" << 2;
}

void TestResources::glyphs()
{
    QFETCH(QString, path);
    QFETCH(int, blackGroups);

    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // An image that fails to load has no pixels and gives 0 groups, which matches neither row.
    QCOMPARE(CountGroups(image, IsBlack), blackGroups);

    // Black, its grey shadow one pixel below and to the right, and nothing else.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (IsBlack(c)) {
                // Black in the last column or row has no room for a shadow: at x = 19 of 20 the
                // check is skipped.
                if (x + 1 < image.width() && y + 1 < image.height()) {
                    const QRgb below = image.pixel(x + 1, y + 1);
                    QVERIFY2(IsBlack(below) || IsShadow(below),
                        qPrintable(QString("no shadow below %1,%2").arg(x).arg(y)));
                }
            } else if (IsShadow(c)) {
                // Grey in the first row or column fails at once, as no black pixel could cast it.
                QVERIFY2(x > 0 && y > 0 && IsBlack(image.pixel(x - 1, y - 1)),
                    qPrintable(QString("stray grey at %1,%2").arg(x).arg(y)));
            } else {
                QCOMPARE(qAlpha(c), 0);
            }
        }
    }

    // The loop of Start closes around a transparent inside; Stop has no inside at all.
    const int clearGroups = CountGroups(image, [](QRgb c) { return qAlpha(c) == 0; });
    QCOMPARE(clearGroups, blackGroups == 1 ? 2 : 1);
}

QTEST_MAIN(TestResources)
#include "tst_Resources.moc"
