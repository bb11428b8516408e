/*
 * Compares a digit display widget, pixel by pixel, with pictures built from a hand-drawn table of
 * segments. Each picture test sets up a control, takes what it paints as an image and asks for the
 * first difference from the expected image; an empty answer means equal. Data tables hold the
 * accepted and the refused writes, and a refused write has to leave value, position count and
 * picture as they were. The repaint test works on a shown window instead and counts paint events,
 * because there the moment of painting matters as well as the result.
 */
#include "ScreenPixels.h"
#include "SmallDigitComp.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <functional>

namespace {

// The ten digits as they must look, side by side, row 0 to 14: "#" lit segment, "-" unlit segment,
// "." background.
const char* const DigitRows[15] = {
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    "..####.. ..----.. ..####.. ..####.. ..----.. ..####.. ..####.. ..####.. ..####.. ..####..",
    ".#....#. .-....#. .-....#. .-....#. .#....#. .#....-. .#....-. .-....#. .#....#. .#....#.",
    ".#....#. .-....#. .-....#. .-....#. .#....#. .#....-. .#....-. .-....#. .#....#. .#....#.",
    ".#....#. .-....#. .-....#. .-....#. .#....#. .#....-. .#....-. .-....#. .#....#. .#....#.",
    ".#....#. .-....#. .-....#. .-....#. .#....#. .#....-. .#....-. .-....#. .#....#. .#....#.",
    ".#....#. .-....#. .-....#. .-....#. .#....#. .#....-. .#....-. .-....#. .#....#. .#....#.",
    "..----.. ..----.. ..####.. ..####.. ..####.. ..####.. ..####.. ..----.. ..####.. ..####..",
    ".#....#. .-....#. .#....-. .-....#. .-....#. .-....#. .#....#. .-....#. .#....#. .-....#.",
    ".#....#. .-....#. .#....-. .-....#. .-....#. .-....#. .#....#. .-....#. .#....#. .-....#.",
    ".#....#. .-....#. .#....-. .-....#. .-....#. .-....#. .#....#. .-....#. .#....#. .-....#.",
    ".#....#. .-....#. .#....-. .-....#. .-....#. .-....#. .#....#. .-....#. .#....#. .-....#.",
    ".#....#. .-....#. .#....-. .-....#. .-....#. .-....#. .#....#. .-....#. .#....#. .-....#.",
    "..####.. ..----.. ..####.. ..####.. ..----.. ..####.. ..####.. ..----.. ..####.. ..####..",
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
};

// Needs digit in 0 to 9, x in 0 to 7 and y in 0 to 14, since nothing is checked here. A digit
// takes nine characters of a row, eight pixels and a blank, so digit 3 at x = 2, y = 1 reads
// character 3 * 9 + 2 = 29 of row 1, a "#", and gives bright green.
QRgb DigitPixel(int digit, int x, int y)
{
    switch (DigitRows[y][digit * 9 + x]) {
    case '#':
        return qRgb(0, 255, 0);
    case '-':
        return qRgb(0, 128, 0);
    default:
        return qRgb(0, 0, 0);
    }
}

// The whole control as it must look showing the given digit characters: a lowered one-pixel bevel
// in the palette's shadow and highlight colours, black inside, the digits from x = 2, y = 2.
QImage ExpectedPicture(const QString& digits, const QPalette& palette)
{
    // Eight pixels a digit, plus a bevel line and a black margin line on either side: five digits
    // give 8 * 5 + 4 = 44. The height of 19 is made up the same way from the 15 digit rows.
    const int width = 8 * int(digits.size()) + 4;
    QImage image(width, 19, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QRgb shadow = palette.color(QPalette::Dark).rgb();
    const QRgb highlight = palette.color(QPalette::Light).rgb();
    // The shadow stops one pixel short of the right column, and below one short of the bottom row,
    // so the top right and bottom left corners belong to the highlight.
    for (int x = 0; x < width - 1; ++x)
        image.setPixel(x, 0, shadow);
    for (int y = 0; y < 18; ++y)
        image.setPixel(0, y, shadow);
    for (int y = 0; y < 19; ++y)
        image.setPixel(width - 1, y, highlight);
    for (int x = 0; x < width; ++x)
        image.setPixel(x, 18, highlight);
    // With no digits the loop does nothing and a frame four pixels wide is left.
    for (int i = 0; i < digits.size(); ++i) {
        // Gives -1 for a character that is no digit, which would index outside the table, so
        // callers must pass digits only.
        const int digit = digits[i].digitValue();
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 8; ++x)
                image.setPixel(2 + 8 * i + x, 2 + y, DigitPixel(digit, x, y));
        }
    }
    return image;
}

// Renders the control without needing it on the screen. The conversion gives both pictures one
// format with opaque pixels, so that pixel() values can be compared directly. With a device pixel
// ratio other than 1 the grabbed image is larger, and the comparison then reports a size.
QImage Picture(TSmallDigits& digits)
{
    return digits.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Empty when the pictures are equal, otherwise where and how they first differ.
QString Difference(const QImage& actual, const QImage& expected)
{
    // Has to come first: the loops below run over the actual size and would read outside a smaller
    // expected image.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // Goes row by row, so the pixel reported is the topmost one that differs, and the leftmost in
    // its row.
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            // The message masks off the alpha byte and pads to six hex digits, so an unlit segment
            // reads #008000.
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is #%3, expected #%4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y) & 0xffffff, 6, 16, QLatin1Char('0'));
        }
    }
    return {};
}

// Counts the paint events that reach a widget.
class TPaintCounter final : public QObject {
public:
    explicit TPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int Paints = 0;

protected:
    // Sees the event before the widget does. Returning false lets it go on to the widget; true
    // would swallow the paint being counted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

// Names the property that the refused write of a data row goes to, and with it the exception type
// that must come back.
enum class TRejection { DigitValue, ShowDigits };

} // namespace

// Lets a test data column carry the enum in a QVariant. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TRejection)

class TestSmallDigits : public QObject {
    Q_OBJECT

private slots:
    // QTest runs these slots in the order declared, and fills the table of a test from the slot of
    // the same name with _data before running it once per row.
    void freshControlShowsFiveZeros();
    void picture_data();
    void picture();
    void rejectedWriteChangesNothing_data();
    void rejectedWriteChangesNothing();
    void sizeCannotBeChanged_data();
    void sizeCannotBeChanged();
    void acceptedWriteRepaintsAtOnce();
    void digitBitmapRefusesNonDigits_data();
    void digitBitmapRefusesNonDigits();
};

void TestSmallDigits::freshControlShowsFiveZeros()
{
    TSmallDigits digits;
    QCOMPARE(digits.size(), QSize(44, 19));
    QCOMPARE(digits.DigitValue(), 0);
    QCOMPARE(digits.ShowDigits(), 5);
    // Comparing the text of the difference with an empty string, not image with image, makes a
    // failure name the pixel and both colours.
    QCOMPARE(Difference(Picture(digits), ExpectedPicture("00000", digits.palette())), QString());
}

// Each row sets ShowDigits to firstShowDigits, writes value, then sets ShowDigits to showDigits.
void TestSmallDigits::picture_data()
{
    QTest::addColumn<int>("firstShowDigits");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("showDigits");
    QTest::addColumn<QString>("shown");

    QTest::newRow("four positions show leading zeros") << 4 << 7 << 4 << "0007";
    QTest::newRow("largest four-digit value") << 4 << 9999 << 4 << "9999";
    // This row and the next draw each of the ten digits once between them, so the whole table of
    // segments is checked.
    QTest::newRow("digits 0 to 4") << 5 << 1234 << 5 << "01234";
    QTest::newRow("digits 5 to 9") << 5 << 56789 << 5 << "56789";
    QTest::newRow("one position") << 1 << 8 << 1 << "8";
    QTest::newRow("no position shows only the frame") << 0 << 0 << 0 << "";
    // Only the picture loses the upper digits: the value read back must still be 12345.
    QTest::newRow("lowering positions keeps the lowest digits") << 5 << 12345 << 3 << "345";
    QTest::newRow("raising positions back to five") << 4 << 7 << 5 << "00007";
}

void TestSmallDigits::picture()
{
    QFETCH(int, firstShowDigits);
    QFETCH(int, value);
    QFETCH(int, showDigits);
    QFETCH(QString, shown);

    TSmallDigits digits;
    // The count comes before the value because a value is checked against the positions there are
    // when it is written; 12345 would be refused on three.
    digits.SetShowDigits(firstShowDigits);
    digits.SetDigitValue(value);
    digits.SetShowDigits(showDigits);

    QCOMPARE(digits.DigitValue(), value);
    QCOMPARE(digits.ShowDigits(), showDigits);
    QCOMPARE(digits.size(), QSize(8 * showDigits + 4, 19));
    QCOMPARE(Difference(Picture(digits), ExpectedPicture(shown, digits.palette())), QString());
}

// Each row shows "before" on showDigits positions (after writing value on five), then makes one
// write that must be refused.
void TestSmallDigits::rejectedWriteChangesNothing_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("showDigits");
    QTest::addColumn<QString>("before");
    QTest::addColumn<TRejection>("property");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("message");

    // The smallest value that needs a fifth digit; 9999 is still accepted on four positions.
    QTest::newRow("10000 on four positions")
        << 42 << 4 << "0042" << TRejection::DigitValue << 10000
        << QStringLiteral("10000 ist kein gültiger Integerwert");
    QTest::newRow("negative value") << 42 << 4 << "0042" << TRejection::DigitValue << -1
                                    << QStringLiteral("-1 ist kein gültiger Integerwert");
    // Writing back the very value the control holds is refused here, since three positions take at
    // most 999.
    QTest::newRow("value kept from five positions is checked on the next write")
        << 12345 << 3 << "345" << TRejection::DigitValue << 12345
        << QStringLiteral("12345 ist kein gültiger Integerwert");
    QTest::newRow("no position takes only 0") << 0 << 0 << "" << TRejection::DigitValue << 1
                                              << QStringLiteral("1 ist kein gültiger Integerwert");
    QTest::newRow("six positions") << 42 << 4 << "0042" << TRejection::ShowDigits << 6
                                   << QStringLiteral("6 ist kein gültiger Integerwert");
    QTest::newRow("negative position count") << 42 << 4 << "0042" << TRejection::ShowDigits << -1
                                             << QStringLiteral("-1 ist kein gültiger Integerwert");
    QTest::newRow("largest 8-bit position count")
        << 42 << 4 << "0042" << TRejection::ShowDigits << 255
        << QStringLiteral("255 ist kein gültiger Integerwert");
}

void TestSmallDigits::rejectedWriteChangesNothing()
{
    QFETCH(int, value);
    QFETCH(int, showDigits);
    QFETCH(QString, before);
    QFETCH(TRejection, property);
    QFETCH(int, written);
    QFETCH(QString, message);

    TSmallDigits digits;
    // Written while the new control still has its five positions, so that 12345 gets in before the
    // count is lowered.
    digits.SetDigitValue(value);
    digits.SetShowDigits(showDigits);
    QCOMPARE(Difference(Picture(digits), ExpectedPicture(before, digits.palette())), QString());

    // Stays empty if nothing is thrown, and the comparison with the message then fails.
    QString caught;
    try {
        if (property == TRejection::DigitValue)
            digits.SetDigitValue(written);
        else
            digits.SetShowDigits(written);
    } catch (const EInvalidDigitValue& e) {
        // The exception type must fit the property written, not just the text, which both
        // properties share.
        QCOMPARE(property, TRejection::DigitValue);
        caught = e.Message();
    } catch (const EInvalidShowDigits& e) {
        QCOMPARE(property, TRejection::ShowDigits);
        caught = e.Message();
    }
    QCOMPARE(caught, message);

    QCOMPARE(digits.DigitValue(), value);
    QCOMPARE(digits.ShowDigits(), showDigits);
    QCOMPARE(Difference(Picture(digits), ExpectedPicture(before, digits.palette())), QString());
}

void TestSmallDigits::sizeCannotBeChanged_data()
{
    QTest::addColumn<int>("showDigits");
    QTest::addColumn<std::function<void(TSmallDigits&)>>("resize");

    const auto larger = [](TSmallDigits& d) { d.resize(100, 40); };
    const auto smaller = [](TSmallDigits& d) { d.resize(3, 3); };
    const auto geometry = [](TSmallDigits& d) { d.setGeometry(5, 6, 200, 50); };
    // Deduces std::function<void(TSmallDigits&)>, exactly the type of the column; QTest refuses a
    // bare lambda there.
    QTest::newRow("resize larger, five positions") << 5 << std::function(larger);
    QTest::newRow("resize larger, four positions") << 4 << std::function(larger);
    QTest::newRow("resize smaller") << 4 << std::function(smaller);
    QTest::newRow("geometry") << 4 << std::function(geometry);
    QTest::newRow("no position") << 0 << std::function(larger);
}

void TestSmallDigits::sizeCannotBeChanged()
{
    QFETCH(int, showDigits);
    QFETCH(std::function<void(TSmallDigits&)>, resize);

    TSmallDigits digits;
    digits.SetShowDigits(showDigits);
    resize(digits);
    QCOMPARE(digits.size(), QSize(8 * showDigits + 4, 19));

    // A stretching layout in a shown window must not change it either.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // Owned by the window as its child, so it is not deleted here.
    auto* inLayout = new TSmallDigits(&window);
    inLayout->SetShowDigits(showDigits);
    // The stretch factor offers the control all the spare width of the 300-pixel window.
    layout->addWidget(inLayout, 1);
    window.resize(300, 200);
    window.show();
    // The layout hands out its sizes as the window is shown, so the size is read only after that.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(inLayout->size(), QSize(8 * showDigits + 4, 19));
}

// Counts reach the display from inside long-running work that pumps messages only afterwards, if
// at all, so an accepted write must have painted the new digits for the screen before it returns,
// even for an unchanged value, and in one paint of the whole display.
void TestSmallDigits::acceptedWriteRepaintsAtOnce()
{
    QWidget window;
    auto* digits = new TSmallDigits(&window);
    digits->SetShowDigits(4);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Drains paints still pending from showing the window, so that the counter installed below
    // sees only those the writes cause.
    QCoreApplication::processEvents();
    QCOMPARE(Difference(PaintedForScreen(*digits), ExpectedPicture("0000", digits->palette())),
        QString());

    TPaintCounter counter(*digits);
    digits->SetDigitValue(7);
    // Picture() would not do here: grab() makes the widget paint by itself, which would hide a
    // missing repaint and raise the count.
    QCOMPARE(Difference(PaintedForScreen(*digits), ExpectedPicture("0007", digits->palette())),
        QString());
    // No event loop has run since the write, so this paint came from inside SetDigitValue.
    QCOMPARE(counter.Paints, 1);
    digits->SetDigitValue(7);
    QCOMPARE(counter.Paints, 2);
    digits->SetDigitValue(1234);
    QCOMPARE(Difference(PaintedForScreen(*digits), ExpectedPicture("1234", digits->palette())),
        QString());
    QCOMPARE(counter.Paints, 3);
    // A refused write must not paint at all, and the 1234 from before stays on the screen.
    QVERIFY_THROWS_EXCEPTION(EInvalidDigitValue, digits->SetDigitValue(10000));
    QCOMPARE(counter.Paints, 3);
    QCOMPARE(Difference(PaintedForScreen(*digits), ExpectedPicture("1234", digits->palette())),
        QString());
}

void TestSmallDigits::digitBitmapRefusesNonDigits_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    // 10 and -1 lie just outside the two ends of the valid range 0 to 9.
    QTest::newRow("10") << 10 << QStringLiteral("10 ist keine gültiger Index");
    QTest::newRow("-1") << -1 << QStringLiteral("-1 ist keine gültiger Index");
}

void TestSmallDigits::digitBitmapRefusesNonDigits()
{
    QFETCH(int, index);
    QFETCH(QString, message);
    try {
        TSmallDigits::DigitBitmap(index);
        // Reached only if the call returned. QFAIL records the failure and leaves the function; it
        // does not throw, so the catch below cannot take it.
        QFAIL("no exception");
    } catch (const EInvalidDigitIndex& e) {
        QCOMPARE(e.Message(), message);
    }
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSmallDigits)
#include "tst_SmallDigits.moc"
