#include "Copyright.h"
#include "ProgramNames.h"

#include "ErrorBox.h"
#include "Hauptprogramm.h"
#include "SiteherdResources.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <qdrawutil.h>

#ifndef SITEHERD_WEB_ADDRESS
#error "SITEHERD_WEB_ADDRESS is set by the build (CMake cache variable of the same name)"
#endif

namespace {

constexpr int ClientWidth = 203;
constexpr int ClientHeight = 193;
// The group box's inner area, which the logo and the labels span.
constexpr int InnerLeft = 2;
constexpr int InnerWidth = 199;
constexpr int LabelHeight = 13;

// Styles tint a group box's panel, and the logo needs the plain white it was drawn on: a white
// panel in an etched frame.
class TWhiteGroupBox final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        qDrawShadeRect(&painter, rect(), palette(), true, 1);
    }
};

QLabel* CentredLabel(QWidget* parent, const char* name, int top, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setGeometry(InnerLeft, top, InnerWidth, LabelHeight);
    return label;
}

} // namespace

TLinkLabel::TLinkLabel(QWidget* parent)
    : QLabel(parent)
{
}

void TLinkLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Like a button: the click counts where the button is let go over the label.
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

TFCopyright::TFCopyright(QWidget* parent)
    : TFCopyright(WebAddress(), parent)
{
}

TFCopyright::TFCopyright(const QString& webAddress, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
{
    InitSiteherdResources();
    setObjectName(QStringLiteral("FCopyright"));
    setWindowTitle(QStringLiteral("Copyright"));
    setFixedSize(ClientWidth, ClientHeight);
    setFont(ProgramFont());

    GroupBox1 = new TWhiteGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, ClientWidth, ClientHeight);

    Image1 = new QLabel(GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(InnerLeft, 15, InnerWidth, 70);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap(QStringLiteral(":/logo")));

    Label1 = CentredLabel(GroupBox1, "Label1", 85, ProgramTitle());
    Label2 = CentredLabel(GroupBox1, "Label2", 98, QStringLiteral("(c) Siteherd"));
    Label3 = CentredLabel(GroupBox1, "Label3", 111, QStringLiteral("Alle Rechte vorbehalten"));
    Label5 = CentredLabel(GroupBox1, "Label5", 124, QStringLiteral("1999-2026"));

    Label4 = new TLinkLabel(GroupBox1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setText(webAddress);
    Label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label4->setGeometry(InnerLeft, 137, InnerWidth, LabelHeight);
    QFont underlined = Label4->font();
    underlined.setUnderline(true);
    Label4->setFont(underlined);
    QPalette blue = Label4->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(blue);
    connect(Label4, &TLinkLabel::clicked, this, [this] { Label4Click(Label4); });
    // Without an address the line stays in its place, empty, so the box keeps its layout.
    Label4->setHidden(webAddress.isEmpty());

    Button1 = new QPushButton(QStringLiteral("&OK"), GroupBox1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(64, 160, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    GoToWeb.Url = webAddress;
}

QString TFCopyright::WebAddress()
{
    return QStringLiteral(SITEHERD_WEB_ADDRESS);
}

int TFCopyright::ShowModal()
{
    if (m_placed)
        move(m_lastPlace);
    return ExecModalDialog(*this);
}

void TFCopyright::Label4Click(QObject* sender)
{
    Q_UNUSED(sender);
    // Whether the browser came up is not looked at: there is nothing the box could do about it.
    if (!GoToWeb.Url.isEmpty() && GoToWeb.BrowserAvailable())
        GoToWeb.Open();
}

void TFCopyright::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_placed)
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    m_placed = true;
}

void TFCopyright::keyPressEvent(QKeyEvent* event)
{
    // Esc is the OK button's key too, so the box ends with the same result however it is left.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Button1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFCopyright::done(int result)
{
    m_lastPlace = pos();
    QDialog::done(result);
}
