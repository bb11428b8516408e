/*
 * Runs an Xvfb display of its own and works the windows on it, through command-line tools that get
 * DISPLAY in their own environment and, for the close request, through xcb directly. The
 * constructor sets Display only once the server has reported its number. Window ids travel as
 * text, from AwaitWindow() to the calls that click, close or take a picture. The server is killed
 * when the object goes.
 */
#include "XServer.h"

#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cstdlib>

#include <xcb/xcb.h>

namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const QByteArray& name)
{
    // The reply is null on failure, which becomes XCB_ATOM_NONE; free() accepts null too. The 0
    // asks the server to create an atom it does not know yet.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, static_cast<quint16>(name.size()), name.constData()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void KillAndWait(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

TXServer::TXServer()
{
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output, so several can run side by side.
    m_process.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") });
    if (!m_process.waitForStarted(5000))
        return;
    // It writes its display number once it accepts clients.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
    // After a time-out or an early exit there is no line to read and Display stays as it was. A
    // line "99" gives ":99".
    const QByteArray number = m_process.readLine().trimmed();
    if (!number.isEmpty())
        Display = QLatin1Char(':') + QString::fromLatin1(number);
}

TXServer::~TXServer()
{
    KillAndWait(m_process);
}

bool TXServer::ToolsFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// No value means the program did not start, ran out of time, crashed or exited non-zero. Success
// without output is an empty value, still present, and callers that use has_value() rely on that
// difference.
std::optional<QByteArray> TXServer::Run(
    const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), Display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        KillAndWait(tool);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

std::optional<QByteArray> TXServer::Xdotool(const QStringList& arguments, int timeoutMs) const
{
    const std::optional<QByteArray> output = Run(QStringLiteral("xdotool"), arguments, timeoutMs);
    if (!output)
        return std::nullopt;
    return output->trimmed();
}

QByteArray TXServer::AwaitWindow(const QString& title, qint64 pid) const
{
    // With --sync the search itself waits for a matching window, so the time-out passed on to
    // Run() bounds the wait.
    QStringList arguments { QStringLiteral("search"), QStringLiteral("--sync"),
        QStringLiteral("--onlyvisible") };
    // Without --all, xdotool accepts a window that meets either condition, such as another
    // process's window of the same title.
    if (pid > 0)
        arguments << QStringLiteral("--all") << QStringLiteral("--pid") << QString::number(pid);
    // The pattern comes last.
    arguments << QStringLiteral("--name") << QLatin1Char('^') + title + QLatin1Char('$');
    const std::optional<QByteArray> found = Xdotool(arguments);
    // Several matches come one per line and the first is taken. The title is used as a regular
    // expression, so its special characters need escaping by the caller.
    return found ? found->split('\n').constFirst() : QByteArray();
}

bool TXServer::WindowVisible(const QString& title) const
{
    // The exit code is the answer: a search that finds nothing ends non-zero.
    return Xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') })
        .has_value();
}

bool TXServer::Click(const QByteArray& window, int x, int y) const
{
    // The pointer must have arrived before the click, hence --sync; x and y count from the
    // window's top left corner.
    return Xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"),
                       QStringLiteral("--window"), QString::fromLatin1(window), QString::number(x),
                       QString::number(y), QStringLiteral("click"), QStringLiteral("1") })
        .has_value();
}

bool TXServer::AskToClose(const QByteArray& window) const
{
    bool isNumber = false;
    // Base 0 takes both decimal and 0x forms; empty text, as from a failed AwaitWindow(), is no
    // number.
    const xcb_window_t id = window.toUInt(&isNumber, 0);
    if (!isNumber)
        return false;
    xcb_connection_t* connection = xcb_connect(Display.toLocal8Bit().constData(), nullptr);
    // xcb_connect() returns an object even on failure, and that too must be disconnected, so the
    // guard stands before the error check.
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return false;
    const xcb_atom_t protocols = InternAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = InternAtom(connection, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return false;

    // Sent with no event mask, the message goes to the client that made the window.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = protocols;
    // The program is asked to close the window itself, so it can still save, prompt or decline.
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The check waits for the server's verdict, so the message has been handled before the guard
    // disconnects. No error means it was accepted, not that the window has closed.
    xcb_generic_error_t* error = xcb_request_check(connection,
        xcb_send_event_checked(
            connection, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message)));
    const bool sent = error == nullptr;
    std::free(error);
    return sent;
}

QImage TXServer::Snapshot(const QByteArray& window) const
{
    const std::optional<QByteArray> png = Run(QStringLiteral("import"),
        { QStringLiteral("-window"), QString::fromLatin1(window), QStringLiteral("png:-") });
    if (!png)
        return {};
    // Data that is no PNG gives a null image, as a failed run does.
    return QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32);
}
