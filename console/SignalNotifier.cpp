#include "SignalNotifier.h"

#include "TemporaryFiles.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// What the handler reaches, and nothing else: the pipe and the signals it stands for.
int g_pipe[2] = { -1, -1 };
std::array<int, 8> g_caught {};
volatile std::sig_atomic_t g_caughtCount = 0;

// Every signal caught, blocked while a handler runs: a second signal that comes meanwhile waits
// until the first has put the next handler in place.
sigset_t CaughtSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < g_caughtCount; ++i)
        sigaddset(&set, g_caught[size_t(i)]);
    return set;
}

// The second signal: the program ends now, by the signal's default action, as the user asked. It
// first removes its temporary files, which no later step would: a killed run must not leave a
// hidden file of any size behind. Only calls that a handler may make.
extern "C" void EndAtOnce(int signalNumber)
{
    RemoveTemporariesNow();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    // Blocked until this handler returns; then its default action ends the program.
    raise(signalNumber);
}

extern "C" void WriteSignalToPipe(int signalNumber)
{
    const int savedErrno = errno;
    // From now on the next signal ends the program at once, even if the loop never reads this one.
    struct sigaction last = {};
    last.sa_handler = EndAtOnce;
    last.sa_mask = CaughtSet();
    last.sa_flags = SA_RESETHAND;
    for (int i = 0; i < g_caughtCount; ++i)
        sigaction(g_caught[size_t(i)], &last, nullptr);
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a signal that has not been read; losing this one loses nothing.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

struct TSignalNotifier::TSaved {
    std::map<int, struct sigaction> Actions;
};

TSignalNotifier::TSignalNotifier(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
    , m_saved(std::make_unique<TSaved>())
{
    if (g_pipe[0] >= 0 || signalNumbers.size() > g_caught.size()
        || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TSignalNotifier::ReadPipe);

    m_ready = true;
    g_caughtCount = 0;
    for (const int signalNumber : signalNumbers) {
        struct sigaction previous = {};
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        g_caught[size_t(g_caughtCount)] = signalNumber;
        g_caughtCount = g_caughtCount + 1;
    }
    struct sigaction action = {};
    action.sa_handler = WriteSignalToPipe;
    action.sa_mask = CaughtSet();
    // A read or write that the signal interrupts goes on rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < g_caughtCount; ++i) {
        const int signalNumber = g_caught[size_t(i)];
        struct sigaction previous = {};
        if (sigaction(signalNumber, &action, &previous) == 0)
            m_saved->Actions.emplace(signalNumber, previous);
        else
            m_ready = false;
    }
}

TSignalNotifier::~TSignalNotifier()
{
    for (const auto& [signalNumber, previous] : m_saved->Actions)
        sigaction(signalNumber, &previous, nullptr);
    // The pipe belongs to the notifier that made it.
    if (!m_notifier)
        return;
    g_caughtCount = 0;
    m_notifier.reset();
    for (int& end : g_pipe) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

void TSignalNotifier::ReadPipe()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = read(g_pipe[0], bytes, sizeof bytes);
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i)
            emit Received(bytes[i]);
    }
}
