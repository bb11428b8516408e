// Submissions per second against a local nginx, next to ab's rate for the same requests measured
// in the same run: the bare HTTP client, and AddUrl with the status texts and five real digit
// displays attached, painted as the main window paints them during a run (headless, sound off).
// Also the processor time that an idle wait costs.

#include "AbReference.h"
#include "Counts.h"
#include "FramePacer.h"
#include "MessagePump.h"
#include "Nginx.h"
#include "ScriptedPeer.h"
#include "SmallDigitComp.h"
#include "SubmissionRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>

#include <array>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int Requests = 2000;
constexpr int Rounds = 4;

// The window operations of the benchmark: five real digit displays in one window whose paints
// are merged per frame while submissions go on, as the main window's are during a run; a status
// text kept as the window would keep it, messages pumped as the window pumps them; no sound, no
// buttons.
class TBenchWindow final : public TWindowOperations {
public:
    TBenchWindow()
        : m_pacer(m_panel)
    {
        auto* row = new QHBoxLayout(&m_panel);
        for (auto& display : m_displays) {
            display = new TSmallDigits(&m_panel);
            display->SetShowDigits(CountDigits);
            row->addWidget(display);
        }
        m_panel.show();
    }

    // On while the submissions are measured, as pacing is on while the window runs.
    TFramePacer& Pacer() { return m_pacer; }

    void ShowCount(TDigitDisplay display, int value) override
    {
        m_displays[static_cast<size_t>(display)]->SetDigitValue(value);
    }
    void ShowEngine(const QByteArray&) override { }
    void SetProgress(TGaugeValue, int) override { }
    void ShowStatus(const QString& text) override { Status = text; }
    void SetButtonEnabled(TToolButton, bool) override { }
    bool OptionChecked(TOption) const override { return false; }
    void PumpMessages() override { m_pump.Pump(); }
    void PlayWavSound(const QString&, bool, bool) override { }
    void ShowExceptionBox(const QString&) override { }

    QString Status;

private:
    QWidget m_panel;
    std::array<TSmallDigits*, 5> m_displays {};
    TFramePacer m_pacer;
    TMessagePump m_pump;
};

double CpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Seconds that count calls of run() took; negative when a call went wrong.
double Seconds(int count, const std::function<bool()>& run)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        if (!run())
            return -1;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

void PrintRate(const char* name, double seconds)
{
    const double rate = seconds > 0 ? Requests / seconds : 0;
    std::printf("%s=%.0f req/s (%.0f us per request)\n", name, rate, rate > 0 ? 1e6 / rate : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TNginx nginx;
    if (!nginx.IsRunning()) {
        std::fprintf(stderr, "bench_submission: %s\n", qPrintable(nginx.ErrorText()));
        return 1;
    }
    const QByteArray url = nginx.Url("/ok");

    THttpClient bare;
    TRunState state;
    TBenchWindow window;
    TSubmissionList list;
    TSubmissionRun run(list, state, window);
    for (int i = 0; i < 50; ++i) // first-use costs of nginx and the client
        bare.Get(url);

    // The machine is shared, so its load drifts: the three take turns in rounds, and each sum
    // covers the same stretches of time.
    double ab = 0, client = 0, addUrl = 0;
    bool ok = true;
    for (int round = 0; round < Rounds; ++round) {
        const double abRound = AbSeconds(url, Requests / Rounds);
        const double clientRound = Seconds(Requests / Rounds, [&] {
            bare.Get(url);
            return !bare.Body.isEmpty();
        });
        window.Pacer().SetPacing(true);
        const double addUrlRound = Seconds(Requests / Rounds, [&] {
            run.AddUrl(url, "bench_ok");
            return state.TimeoutCount == 0 && state.ErrorCount == 0;
        });
        window.Pacer().SetPacing(false);
        ok = ok && abRound > 0 && clientRound > 0 && addUrlRound > 0;
        ab += abRound;
        client += clientRound;
        addUrl += addUrlRound;
    }

    std::printf(
        "requests=%d each, in %d rounds, nginx on 127.0.0.1:%u\n", Requests, Rounds, nginx.Port());
    PrintRate("ab_rate", ab);
    PrintRate("client_rate", client);
    PrintRate("addurl_rate", addUrl);
    std::printf("ratio_vs_ab=%.2f\n", ok ? ab / addUrl : 0.0);
    std::fflush(stdout);

    // An idle wait: a peer that holds its answer for 3 s, while Get waits for it.
    TScriptedPeer peer;
    peer.Listen();
    peer.Answer(TPeerScript().Pause(3000).Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    THttpClient idle;
    QElapsedTimer wall;
    const double cpuBefore = CpuMilliseconds();
    wall.start();
    idle.Get(peer.Url("/slow"));
    std::printf(
        "idle_wait_cpu_ms=%.1f over %lld ms\n", CpuMilliseconds() - cpuBefore, wall.elapsed());

    return ok && state.DoneCount == Requests ? 0 : 1;
}
