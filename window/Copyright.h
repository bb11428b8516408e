#pragma once

#include "GoToWeb.h"

#include <QDialog>
#include <QLabel>
#include <QPoint>

class QGroupBox;
class QPushButton;

// A label that reports a click of the left mouse button on it.
class TLinkLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLinkLabel)

public:
    explicit TLinkLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

// The about box: logo, name and version, the maker's rights and the maker's web address, which a
// click opens in the default browser. A build that names no web address (SITEHERD_WEB_ADDRESS)
// leaves that line empty: there is nothing to click then. Created once, hidden, and shown modally
// again and again: centred on the screen the first time, afterwards where it was when it was last
// closed.
class TFCopyright final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFCopyright)

public:
    // With the web address the build names.
    explicit TFCopyright(QWidget* parent = nullptr);
    // With webAddress in its place; none when empty.
    explicit TFCopyright(const QString& webAddress, QWidget* parent = nullptr);

    // Shows the box modally until OK, Enter, Esc or the close box ends it, and returns the modal
    // result (Accepted for the OK button and its keys). Goes through ExecModalDialog, so the
    // modal dialog hook gets its turn.
    int ShowModal();

    // The click on the web address: opens it only if there is one and a browser is there; says
    // nothing either way.
    void Label4Click(QObject* sender);

    // Ends the modal state and remembers where the box was, for its next showing.
    void done(int result) override;

    // The web address that the box shows and opens, as the build sets it; empty for none.
    static QString WebAddress();

    QGroupBox* GroupBox1;
    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label5;
    TLinkLabel* Label4;
    QPushButton* Button1;
    TGoToWeb GoToWeb;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_placed = false;
    QPoint m_lastPlace;
};
