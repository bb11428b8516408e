#include "Gauge.h"

#include <QPainter>
#include <QTest>

namespace {

const QColor Frame(0, 0, 0);
const QColor Bar(0, 0, 255);
const QColor Back(212, 208, 200);

QFont GaugeFont()
{
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(11);
    return font;
}

// What a 160 x 19 gauge must show: frame, bar of barWidth inner pixels, background, and the text
// drawn white by exclusive-or over it.
QImage Expected(int barWidth, const QString& text)
{
    QImage image(160, 19, QImage::Format_RGB32);
    image.fill(Frame);
    for (int y = 1; y < 18; ++y)
        for (int x = 1; x < 159; ++x)
            image.setPixelColor(x, y, x - 1 < barWidth ? Bar : Back);
    QPainter painter(&image);
    QFont font = GaugeFont();
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawText(QRect(1, 1, 158, 17), Qt::AlignCenter, text);
    return image;
}

class PaintCounter final : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

} // namespace

class TestGauge final : public QObject {
    Q_OBJECT

private slots:
    void drawsBarAndInverseText_data();
    void drawsBarAndInverseText();
    void repaintsOnlyWhenWhatItShowsChanges();
};

void TestGauge::drawsBarAndInverseText_data()
{
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<QString>("text");

    QTest::newRow("0%") << 100 << 0 << 0 << "0%";
    // 158 inner pixels * 37 / 100 = 58.46: the bar ends on a whole pixel, rounded down.
    QTest::newRow("37%") << 100 << 37 << 58 << "37%";
    QTest::newRow("3 of 8 truncates to 37%") << 8 << 3 << 58 << "37%";
    QTest::newRow("100%") << 100 << 100 << 158 << "100%";
    QTest::newRow("equal bounds show 0%") << 0 << 5 << 0 << "0%";
}

void TestGauge::drawsBarAndInverseText()
{
    QFETCH(int, maxValue);
    QFETCH(int, progress);
    QFETCH(int, barWidth);
    QFETCH(QString, text);

    TGauge gauge;
    gauge.setFont(GaugeFont());
    gauge.resize(160, 19);
    gauge.SetBackColor(Back);
    gauge.SetMaxValue(maxValue);
    gauge.SetProgress(progress);

    const QImage shown = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(160, 19));

    // The regions by colour, away from the centred text: the top inner row and both ends.
    QCOMPARE(shown.pixelColor(0, 0), Frame);
    QCOMPARE(shown.pixelColor(159, 18), Frame);
    QCOMPARE(shown.pixelColor(1, 1), barWidth > 0 ? Bar : Back);
    if (barWidth > 0)
        QCOMPARE(shown.pixelColor(barWidth, 1), Bar);
    if (barWidth < 158)
        QCOMPARE(shown.pixelColor(barWidth + 1, 1), Back);

    // The text is there, and it is the inverse of what lies beneath it, pixel for pixel.
    const QImage expected = Expected(barWidth, text);
    QVERIFY(expected != Expected(barWidth, QString()));
    QCOMPARE(shown, expected);
}

void TestGauge::repaintsOnlyWhenWhatItShowsChanges()
{
    TGauge gauge;
    gauge.resize(160, 19);
    gauge.SetMaxValue(1000);
    gauge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    PaintCounter counter;
    gauge.installEventFilter(&counter);

    gauge.SetProgress(9); // still 0%
    QCoreApplication::processEvents();
    QCOMPARE(counter.Paints, 0);

    gauge.SetProgress(20); // 2%
    QCoreApplication::processEvents();
    QCOMPARE(counter.Paints, 1);

    gauge.SetMaxValue(999); // 2000 / 999 is still 2%, but a changed bound always repaints
    QCoreApplication::processEvents();
    QCOMPARE(counter.Paints, 2);

    gauge.SetMaxValue(999); // the same bound again: nothing
    QCoreApplication::processEvents();
    QCOMPARE(counter.Paints, 2);
}

QTEST_MAIN(TestGauge)
#include "tst_Gauge.moc"
