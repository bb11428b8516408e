#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// How to start a web browser on one address: a program and its arguments, run without a shell.
struct TBrowserCommand {
    QString Program;
    QStringList Arguments;
};

// The desktop's default web browser for url, if one is registered and its program exists: first
// the user's $BROWSER list, then the default handler for the address's scheme or, failing that,
// for HTML documents in the freedesktop mimeapps.list files (those the desktop's own settings
// write), resolved through the handler's desktop entry.
std::optional<TBrowserCommand> DefaultBrowserCommand(const QUrl& url);

// Opens one web address in the default browser, which gets its own window. Asking a browser for
// a maximised window is not possible on these desktops: the window manager and the browser
// decide its state, so the browser opens as it always does.
class TGoToWeb final {
public:
    using TBrowserCheck = std::function<bool(const QUrl& url)>;
    using TBrowserStart = std::function<bool(const QUrl& url)>;

    // Works with the desktop's default browser.
    TGoToWeb();

    // Puts other functions in place of the browser check and the browser start.
    void SetBrowser(TBrowserCheck check, TBrowserStart start);

    // True when a browser is registered for Url whose program exists.
    bool BrowserAvailable() const { return m_check(QUrl(Url)); }

    // Starts the browser on Url; true when it could be started.
    bool Open() const { return m_start(QUrl(Url)); }

    QString Url;

private:
    TBrowserCheck m_check;
    TBrowserStart m_start;
};
