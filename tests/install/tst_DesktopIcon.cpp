#include "SiteherdResources.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>

// The icons that the desktop shows for the menu entry are the window's own icon at other sizes:
// tools/make-icons derives them from resources/icon.xpm, and a changed icon without the icons
// made again fails here.
class TestDesktopIcon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pictureAtEachSize_data();
    void pictureAtEachSize();
    void scalablePictureIsThePixelArt();
};

namespace {

const QString Icons = QStringLiteral(SITEHERD_SOURCE_DIR "/data/icons/");

// The window's icon at size, each of its pixels a square that adds its share of colour (weighted
// by its opacity) to every target pixel it covers.
QImage AreaAveraged(const QImage& source, int size)
{
    const QImage art = source.convertToFormat(QImage::Format_ARGB32);
    const double scale = double(art.width()) / size;
    QImage out(size, size, QImage::Format_ARGB32);
    for (int ty = 0; ty < size; ++ty) {
        for (int tx = 0; tx < size; ++tx) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int y = int(ty * scale);
                 y < std::min(art.height(), int(std::ceil((ty + 1) * scale))); ++y) {
                const double wy
                    = std::min((ty + 1) * scale, y + 1.0) - std::max(ty * scale, double(y));
                for (int x = int(tx * scale);
                     x < std::min(art.width(), int(std::ceil((tx + 1) * scale))); ++x) {
                    const double wx
                        = std::min((tx + 1) * scale, x + 1.0) - std::max(tx * scale, double(x));
                    const QRgb p = art.pixel(x, y);
                    const double weight = qAlpha(p) / 255.0 * wx * wy;
                    r += qRed(p) * weight;
                    g += qGreen(p) * weight;
                    b += qBlue(p) * weight;
                    a += weight;
                }
            }
            out.setPixel(tx, ty,
                a == 0 ? qRgba(0, 0, 0, 0)
                       : qRgba(int(std::lround(r / a)), int(std::lround(g / a)),
                           int(std::lround(b / a)), int(std::lround(a / (scale * scale) * 255))));
        }
    }
    return out;
}

// The largest difference of any channel between two pictures of the same size.
int LargestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // A fully transparent pixel has no colour to compare.
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            largest
                = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return largest;
}

} // namespace

void TestDesktopIcon::initTestCase()
{
    InitSiteherdResources();
}

void TestDesktopIcon::pictureAtEachSize_data()
{
    QTest::addColumn<int>("size");
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        QTest::addRow("%d", size) << size;
}

void TestDesktopIcon::pictureAtEachSize()
{
    QFETCH(int, size);
    const QImage window(QStringLiteral(":/icon"));
    QVERIFY(!window.isNull());
    const QImage icon(Icons + QStringLiteral("siteherd-%1.png").arg(size));
    QVERIFY2(!icon.isNull(), "the icon does not load");
    QCOMPARE(icon.size(), QSize(size, size));

    // One step of rounding apart at most; a different picture differs by far more.
    const int difference = LargestDifference(
        icon.convertToFormat(QImage::Format_ARGB32), AreaAveraged(window, size));
    QVERIFY2(difference <= 1,
        qPrintable(QStringLiteral("differs from the window icon by %1; run tools/make-icons")
                       .arg(difference)));
}

// The SVG is the pixel art itself: its rectangles, painted on a 32 x 32 grid, give the window's
// icon pixel for pixel.
void TestDesktopIcon::scalablePictureIsThePixelArt()
{
    QFile file(Icons + QStringLiteral("siteherd.svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    QVERIFY(svg.contains(QStringLiteral("viewBox=\"0 0 32 32\"")));

    QImage painted(32, 32, QImage::Format_ARGB32);
    painted.fill(Qt::transparent);
    const QRegularExpression rect(QStringLiteral("<rect x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" "
                                                 "height=\"(\\d+)\" fill=\"(#[0-9a-f]{6})\"/>"));
    int rects = 0;
    for (const QRegularExpressionMatch& m : rect.globalMatch(svg)) {
        ++rects;
        for (int y = m.captured(2).toInt(); y < m.captured(2).toInt() + m.captured(4).toInt(); ++y)
            for (int x = m.captured(1).toInt(); x < m.captured(1).toInt() + m.captured(3).toInt();
                 ++x)
                painted.setPixel(x, y, QColor(m.captured(5)).rgba());
    }
    QCOMPARE(svg.count(QStringLiteral("<rect")), rects);

    const QImage window = QImage(QStringLiteral(":/icon")).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(LargestDifference(painted, window), 0);
}

QTEST_GUILESS_MAIN(TestDesktopIcon)
#include "tst_DesktopIcon.moc"
