// The program as users run it: the real main window on the xcb platform, on a private Xvfb that
// this benchmark starts and stops, over one engine and 2000 sites on a local nginx, Sound unticked,
// no control files, Start clicked. Next to it, in the same run, ab's time for the same request.
//
// Printed per submission: the wall time from the first request to the last, the processor time of
// the program and of the X server, and the writes to the X server's socket. Each write is one
// flush of Xlib's output buffer, so their number is how often the window pushed paint (or other
// requests) out to the server. They are counted by wrapping writev and sendmsg in this program,
// which is how libxcb sends; the wrapper only counts, so it changes no timing that matters.

#include "AbReference.h"
#include "Copyright.h"
#include "ErrorBox.h"
#include "GermanTexts.h"
#include "Hauptprogramm.h"
#include "Nginx.h"
#include "ProgramNames.h"
#include "RunState.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SiteherdResources.h"
#include "SmallDigitComp.h"
#include "SubmissionList.h"
#include "TestWav.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int Sites = 2000;
constexpr int WarmUpSites = 200;
// The machine is shared and its load drifts: ab and the window take turns, round by round, and the
// figure is the middle one of the rounds' ratios.
constexpr int Rounds = 9;
// What the window must reach, per submission, against ab on the same engine.
constexpr double RequiredRatio = 0.95;

// --- Writes to the X server -------------------------------------------------------------------

std::atomic<int> g_xSocket { -1 };
std::atomic<long> g_xWrites { 0 };

void CountIfX(int fd)
{
    if (fd == g_xSocket.load(std::memory_order_relaxed))
        g_xWrites.fetch_add(1, std::memory_order_relaxed);
}

template <typename Function> Function RealFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The program exports these (ENABLE_EXPORTS), so the X library, loaded later with the xcb
// platform plugin, binds to them instead of the C library's; they count and pass on.
extern "C" ssize_t writev(int fd, const struct iovec* vector, int count)
{
    static const auto real = RealFunction<ssize_t (*)(int, const iovec*, int)>("writev");
    CountIfX(fd);
    return real(fd, vector, count);
}

extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    static const auto real = RealFunction<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    CountIfX(fd);
    return real(fd, message, flags);
}

namespace {

// The socket of the application's X connection, through the X library's own accessor.
int XConnectionSocket()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    using TGetFd = int (*)(xcb_connection_t*);
    const auto getFd = reinterpret_cast<TGetFd>(dlsym(RTLD_DEFAULT, "xcb_get_file_descriptor"));
    if (!x11 || !x11->connection() || !getFd)
        return -1;
    return getFd(x11->connection());
}

// --- The private X server ---------------------------------------------------------------------

// Processor time of a process from /proc/PID/stat (user + system), in ms; -1 when unreadable.
double ProcessCpuMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold blanks; the fields after it are plain numbers.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Fields 14 and 15 of the line, 12 and 13 after the name and state.
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Processor time of this program (RUSAGE_SELF) or of its ended and collected children
// (RUSAGE_CHILDREN: each ab once it has finished), in ms: all of it, and the part spent in the
// system's calls.
struct TCpuTime {
    double AllMs = 0;
    double SystemMs = 0;

    TCpuTime operator-(const TCpuTime& before) const
    {
        return { AllMs - before.AllMs, SystemMs - before.SystemMs };
    }
    TCpuTime& operator+=(const TCpuTime& more)
    {
        AllMs += more.AllMs;
        SystemMs += more.SystemMs;
        return *this;
    }
};

TCpuTime CpuTime(int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return { ms(usage.ru_utime) + ms(usage.ru_stime), ms(usage.ru_stime) };
}

// Xvfb on a display number it picks itself, from construction to destruction. Started without Qt:
// the application connects to its display as it is constructed, so the server comes first.
class TPrivateXServer final {
public:
    TPrivateXServer()
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
        const std::string displayFd = std::to_string(pipeEnds[1]);
        const char* arguments[] = { "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0",
            "1024x768x24", "-nolisten", "tcp", "-noreset", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its start-up chatter is of no interest here.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(
            &m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(arguments), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (spawned != 0) {
            m_pid = -1;
            close(pipeEnds[0]);
            return;
        }
        // It writes its display number once it accepts clients.
        std::string number;
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        char c = 0;
        while (poll(&readable, 1, 10000) == 1 && read(pipeEnds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeEnds[0]);
        if (!number.empty() && c == '\n')
            Display = ":" + number;
    }
    ~TPrivateXServer()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    TPrivateXServer(const TPrivateXServer&) = delete;
    TPrivateXServer& operator=(const TPrivateXServer&) = delete;

    double CpuMs() const { return ProcessCpuMs(m_pid); }

    std::string Display;

private:
    pid_t m_pid = -1;
};

// --- The runs ---------------------------------------------------------------------------------

struct TTotals {
    std::vector<double> AbSeconds; // per round
    std::vector<double> WindowSeconds;
    TCpuTime Ab;
    TCpuTime Program;
    double XServerCpuMs = 0;
    long XWrites = 0;
    int Submissions = 0;
    bool Ok = true;
};

// Clicks Start and returns when the run has ended; adds what it cost to totals.
void MeasureRun(TFProgram& window, const TPrivateXServer& x, TTotals& totals)
{
    const TCpuTime cpuBefore = CpuTime();
    const double xCpuBefore = x.CpuMs();
    const long xWritesBefore = g_xWrites.load();
    QElapsedTimer clock;
    clock.start();
    window.BtnStart->click();
    totals.WindowSeconds.push_back(double(clock.nsecsElapsed()) / 1e9);
    totals.Program += CpuTime() - cpuBefore;
    totals.XServerCpuMs += x.CpuMs() - xCpuBefore;
    totals.XWrites += g_xWrites.load() - xWritesBefore;
    totals.Submissions += Sites;
    totals.Ok = totals.Ok && window.WebSitesDone->DigitValue() == Sites
        && window.Fehler->DigitValue() == 0 && window.TimeOuts->DigitValue() == 0;
}

// Waits, handling messages, until the window is on the screen and its start jingle has had its
// turn.
bool AwaitWindow(TFProgram& window)
{
    QElapsedTimer clock;
    clock.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed())) {
        if (clock.hasExpired(10000))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    while (!clock.hasExpired(300))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    TPrivateXServer x;
    if (x.Display.empty()) {
        std::fprintf(stderr, "bench_window: Xvfb did not come up\n");
        return 1;
    }
    setenv("DISPLAY", x.Display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The start jingle plays whatever the Sound box says; no sound device is needed for it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    TNginx nginx;
    if (!nginx.IsRunning()) {
        std::fprintf(stderr, "bench_window: %s\n", qPrintable(nginx.ErrorText()));
        return 1;
    }
    const QByteArray url = nginx.Url("/ok");

    // The start directory: the list and the four sounds, as the program finds them at start-up.
    TScratchDirectory startDir;
    QByteArray list = "[Engine]\r\nURL=" + nginx.Url("/ok?site=") + "\r\n[SITES]\r\n";
    for (int i = 1; i <= Sites; ++i)
        list += "www.shop" + QByteArray::number(i) + ".example/\r\n";
    QFile listFile(startDir.FilePath(DefaultListName()));
    bool written = startDir.IsReady() && listFile.open(QIODevice::WriteOnly)
        && listFile.write(list) == list.size();
    listFile.close();
    for (const char* name : SoundNames::All) {
        QFile sound(startDir.FilePath(QLatin1String(name)));
        const QByteArray wav = SilentWav(10);
        written = written && sound.open(QIODevice::WriteOnly) && sound.write(wav) == wav.size();
    }
    if (!written) {
        std::fprintf(stderr, "bench_window: cannot write the start directory\n");
        return 1;
    }

    // Built as the program builds it.
    QCoreApplication::setApplicationName(QStringLiteral("Siteherd"));
    QCoreApplication::setApplicationVersion(ProgramVersion());
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("example.siteherd.Siteherd"));
    InitSiteherdResources();
    InstallGermanQtTexts();
    g_xSocket = XConnectionSocket();

    // A box would wait for a user who is not there: note it, close it, and fail the benchmark.
    int boxes = 0;
    SetModalBoxHook([&boxes](QMessageBox& box) {
        ++boxes;
        std::fprintf(stderr, "bench_window: a box said: %s\n", qPrintable(box.text()));
        box.done(QMessageBox::Ok);
    });

    TSubmissionList siteList;
    TRunState state;
    TFProgram FProgram(siteList, state);
    if (FProgram.StartUpFailed()) {
        std::fprintf(stderr, "bench_window: the program did not start\n");
        return 1;
    }
    TFCopyright FCopyright;
    FProgram.SetAboutBox(&FCopyright);
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&FProgram, &TFProgram::Closed, &app, &QCoreApplication::quit);
    FProgram.show();

    TScriptedPeer silentEngine;
    silentEngine.Listen();
    silentEngine.Answer(TPeerScript().Pause(3000).Send("HTTP/1.0 200 OK\r\n\r\nok"));
    double idleWaitCpuMs = -1;
    qint64 idleWaitMs = 0;

    TTotals totals;
    // The user's part, from inside the message loop as a click would come.
    QTimer::singleShot(0, &FProgram, [&] {
        totals.Ok = AwaitWindow(FProgram);
        if (totals.Ok) {
            FProgram.Sound->click();
            // First-use costs of nginx, the client and the window's painting.
            AbSeconds(url, WarmUpSites);
            siteList.SiteCount = WarmUpSites;
            FProgram.BtnStart->click();
            siteList.SiteCount = Sites;
            for (int round = 0; round < Rounds && totals.Ok; ++round) {
                const TCpuTime abCpuBefore = CpuTime(RUSAGE_CHILDREN);
                const double ab = AbSeconds(url, Sites);
                totals.Ab += CpuTime(RUSAGE_CHILDREN) - abCpuBefore;
                totals.Ok = ab > 0;
                totals.AbSeconds.push_back(ab);
                MeasureRun(FProgram, x, totals);
            }
            // Waiting for a silent engine: one site whose engine holds its answer for 3 s.
            siteList.EngineUrls[1] = silentEngine.Url("/slow?site=");
            siteList.SiteCount = 1;
            const double cpuBefore = CpuTime().AllMs;
            QElapsedTimer wall;
            wall.start();
            FProgram.BtnStart->click();
            idleWaitCpuMs = CpuTime().AllMs - cpuBefore;
            idleWaitMs = wall.elapsed();
        }
        FProgram.close();
    });
    app.exec();

    const int n = std::max(1, totals.Submissions);
    const double abPerRequest = Median(totals.AbSeconds) * 1e6 / Sites;
    const double windowPerSubmission = Median(totals.WindowSeconds) * 1e6 / Sites;
    std::vector<double> ratios;
    for (size_t i = 0; i < totals.WindowSeconds.size() && i < totals.AbSeconds.size(); ++i)
        ratios.push_back(totals.AbSeconds[i] / totals.WindowSeconds[i]);
    const bool ok
        = totals.Ok && boxes == 0 && g_xSocket >= 0 && FProgram.Sound->isChecked() == false;
    const double ratio = ok ? Median(ratios) : 0.0;
    std::printf("submissions=%d in %d runs of one engine x %d sites, xcb on private Xvfb %s, "
                "nginx on 127.0.0.1:%u\n",
        totals.Submissions, Rounds, Sites, x.Display.c_str(), nginx.Port());
    std::printf("ab_us_per_request=%.0f (median of %d rounds)\n", abPerRequest, Rounds);
    std::printf("window_us_per_submission=%.0f (median of %d runs)\n", windowPerSubmission, Rounds);
    std::printf("ratio_per_round=");
    for (size_t i = 0; i < ratios.size(); ++i)
        std::printf("%s%.2f", i ? " " : "", ratios[i]);
    std::printf("\n");
    std::printf("window_ratio_vs_ab=%.2f (median of the rounds' ratios)\n", ratio);
    std::printf("program_cpu_us_per_submission=%.0f (%.0f of it in system calls)\n",
        totals.Program.AllMs * 1e3 / n, totals.Program.SystemMs * 1e3 / n);
    std::printf("ab_cpu_us_per_request=%.0f (%.0f of it in system calls)\n",
        totals.Ab.AllMs * 1e3 / (Rounds * Sites), totals.Ab.SystemMs * 1e3 / (Rounds * Sites));
    std::printf("xserver_cpu_us_per_submission=%.0f\n", totals.XServerCpuMs * 1e3 / n);
    std::printf("x_flushes_per_submission=%.2f\n", double(totals.XWrites) / n);
    std::printf("window_idle_wait_cpu_ms=%.1f over %lld ms\n", idleWaitCpuMs, idleWaitMs);
    if (!ok) {
        std::printf("verdict: FAILS (every submission counted as a success: %s, boxes: %d)\n",
            totals.Ok ? "yes" : "no", boxes);
        return 1;
    }
    const bool held = ratio >= RequiredRatio;
    std::printf("verdict: %s (window_ratio_vs_ab at least %.2f)\n", held ? "holds" : "FAILS",
        RequiredRatio);
    return held ? 0 : 1;
}
