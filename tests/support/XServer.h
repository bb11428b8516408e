#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// Ends a process that a test started, if it still runs, and waits for it.
void KillAndWait(QProcess& process);

// A private X server for one test program, on a display number it picks itself, for tests that
// start the real program as its own process and act on its windows as a user does, with xdotool.
class TXServer final {
public:
    TXServer();
    ~TXServer();
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    // True when Xvfb and xdotool are installed (tools/setup installs them).
    static bool ToolsFound();

    // Runs a program that works on this display (xdotool, xprop, xwininfo, import); its standard
    // output as it came, or nothing when it failed.
    std::optional<QByteArray> Run(
        const QString& program, const QStringList& arguments, int timeoutMs = 10000) const;

    // Runs xdotool on this display; its standard output, or nothing when it failed.
    std::optional<QByteArray> Xdotool(const QStringList& arguments, int timeoutMs = 10000) const;

    // The first visible window whose title is exactly title, waiting up to 10 s for it; with a
    // process id, only a window of that process.
    QByteArray AwaitWindow(const QString& title, qint64 pid = 0) const;

    bool WindowVisible(const QString& title) const;

    // Clicks the left button at x, y of a window's own area.
    bool Click(const QByteArray& window, int x, int y) const;

    // What a window manager sends when the user clicks a window's close box: the client message
    // WM_DELETE_WINDOW. The window's program decides what to do with it.
    bool AskToClose(const QByteArray& window) const;

    // What the server holds as the window's content, read back with ImageMagick's import (which
    // tools/setup installs); null when that failed. Where another window covers it, the server
    // gives that window's pixels.
    QImage Snapshot(const QByteArray& window) const;

    // Empty when the server did not come up.
    QString Display;

private:
    QProcess m_process;
};
