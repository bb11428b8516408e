#include "ErrorBox.h"

#include "FramePacer.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace {

TModalBoxHook& ModalBoxHook()
{
    static TModalBoxHook hook;
    return hook;
}

TModalDialogHook& ModalDialogHook()
{
    static TModalDialogHook hook;
    return hook;
}

void CentreOnScreen(QWidget& widget)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = widget.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    widget.move(frame.topLeft());
}

// A message box sizes itself to its text only as it is shown, so it can be centred only then.
class TCentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        CentreOnScreen(*this);
    }
};

} // namespace

TModalBoxHook SetModalBoxHook(TModalBoxHook hook)
{
    return std::exchange(ModalBoxHook(), std::move(hook));
}

int ExecModalBox(QMessageBox& box)
{
    // The box holds the program until it is answered; what the windows show meanwhile must be
    // their latest state.
    TFramePacer::FlushAll();
    if (ModalBoxHook()) {
        // Queued, so that the hook sees the box already shown and running its own loop.
        QTimer::singleShot(0, &box, [&box] {
            if (const TModalBoxHook& hook = ModalBoxHook())
                hook(box);
        });
    }
    return box.exec();
}

TModalDialogHook SetModalDialogHook(TModalDialogHook hook)
{
    return std::exchange(ModalDialogHook(), std::move(hook));
}

int ExecModalDialog(QDialog& dialog)
{
    TFramePacer::FlushAll();
    if (ModalDialogHook()) {
        QTimer::singleShot(0, &dialog, [&dialog] {
            if (const TModalDialogHook& hook = ModalDialogHook())
                hook(dialog);
        });
    }
    return dialog.exec();
}

void ShowError(const QString& text)
{
    TCentredMessageBox box(
        QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setTextFormat(Qt::PlainText);
    ExecModalBox(box);
}
