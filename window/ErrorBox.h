#pragma once

#include <QString>

#include <functional>

class QDialog;
class QMessageBox;

// Shows the program's own error messages: a modal box captioned "Fehler" with the error icon, the
// text word-wrapped and one "OK" button that Enter and Esc both trigger, centred on the screen.
// Returns when the box has been closed.
void ShowError(const QString& text);

// Every modal box of the program passes through here right after it is shown, so that tests can
// answer it and that a box opened while the program is ending can close itself. Returns the hook
// that was set before.
using TModalBoxHook = std::function<void(QMessageBox& box)>;
TModalBoxHook SetModalBoxHook(TModalBoxHook hook);

// Runs a message box modally, giving the hook its turn once the box is on the screen.
int ExecModalBox(QMessageBox& box);

// The same seam for the program's other modal dialogs (the about box): the dialog hook, if set,
// gets its turn once the dialog is on the screen.
using TModalDialogHook = std::function<void(QDialog& dialog)>;
TModalDialogHook SetModalDialogHook(TModalDialogHook hook);

// Runs a dialog modally, giving the dialog hook its turn once the dialog is on the screen.
int ExecModalDialog(QDialog& dialog);
