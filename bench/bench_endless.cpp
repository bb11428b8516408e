// An engine that streams an answer without end, against the exchange's bound, through AddUrl:
//
// 1. into a control file, with a window slower than the peer (every status text costs 20 ms),
//    so that the next piece is always there: seconds to the time-out against the bound itself;
// 2. at full loopback speed, with a box open for 5 s in the middle (its own message loop, the
//    exchange taking nothing): the process's memory during the box against before it, and what
//    the peer got rid of meanwhile.
//
// The bound is the program's own (60 s) unless given in seconds as the first argument. The peer
// runs on a thread of its own.

#include "BenchSupport.h"
#include "StreamingPeer.h"
#include "SubmissionRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The bound holds if the exchange ends within one slow piece of it; a second is plenty.
constexpr double SlackSeconds = 1.0;
constexpr int BoxMs = 5000;
// The socket's own buffer and the system's for one loopback connection; an exchange that keeps
// taking what comes while the box is open grows far beyond this.
constexpr long MarginKiB = 16 * 1024;

struct TEndlessRun {
    TSubmissionList List;
    TRunState State;
    TCountingWindow Window;
    TSubmissionRun Run { List, State, Window };
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int boundMs = argc > 1 ? QByteArray(argv[1]).toInt() * 1000 : HttpBounds::ExchangeMs;
    QTemporaryDir folder;
    if (boundMs <= 0 || !folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "bench_endless: no bound or no folder for the control file\n");
        return 1;
    }

    // 1. A slow sink.
    double seconds = 0;
    int timeouts = 0;
    qint64 received = 0;
    {
        TStreamingPeer peer("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, boundMs + 60000);
        TEndlessRun endless;
        endless.Window.Engines.emplace_back();
        endless.Window.ControlFiles = true;
        THttpClient& http = endless.Run.HTTP();
        http.SetExchangeBound(boundMs);
        const std::function<void()> showBytes = http.OnPacketRecvd;
        http.OnPacketRecvd = [&] {
            QThread::msleep(20);
            showBytes();
        };
        QElapsedTimer clock;
        clock.start();
        endless.Run.AddUrl(peer.Url("/endless"), "Endless_answer");
        seconds = double(clock.nsecsElapsed()) / 1e9;
        timeouts = endless.State.TimeoutCount;
        received = http.ReceivedBytes;
    }
    const bool leftNothing
        = QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
    const double bound = boundMs / 1000.0;
    std::printf("slow sink: time-out after %.2f s against a bound of %.0f s (ratio %.3f), %lld "
                "bytes taken, time-outs=%d, folder %s\n",
        seconds, bound, seconds / bound, received, timeouts, leftNothing ? "empty" : "NOT EMPTY");
    const bool bounded
        = timeouts == 1 && seconds >= bound && seconds <= bound + SlackSeconds && leftNothing;

    // 2. A box open during a fast stream.
    long rssBeforeBox = 0;
    long rssBoxMax = 0;
    qint64 sentDuringBox = 0;
    {
        TStreamingPeer peer("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, boundMs + 60000);
        TEndlessRun fast;
        fast.Window.Engines.emplace_back();
        THttpClient& http = fast.Run.HTTP();
        http.SetExchangeBound(std::min(boundMs, BoxMs + 5000));
        const std::function<void()> showBytes = http.OnPacketRecvd;
        bool boxShown = false;
        http.OnPacketRecvd = [&] {
            showBytes();
            if (boxShown || http.ReceivedBytes < 64 * 1024 * 1024)
                return;
            boxShown = true;
            rssBeforeBox = CurrentRssKiB();
            const qint64 sentAtOpen = peer.Sent();
            QEventLoop box;
            QTimer sample;
            QObject::connect(&sample, &QTimer::timeout, &box,
                [&] { rssBoxMax = std::max(rssBoxMax, CurrentRssKiB()); });
            sample.start(50);
            QTimer::singleShot(BoxMs, &box, &QEventLoop::quit);
            box.exec();
            sentDuringBox = peer.Sent() - sentAtOpen;
        };
        fast.Run.AddUrl(peer.Url("/fast"), "Fast_answer");
    }
    const long growth = rssBoxMax - rssBeforeBox;
    std::printf("box open %d s during a fast stream: rss before %ld KiB, largest during %ld KiB, "
                "growth %ld KiB (margin %ld); the peer sent %lld bytes meanwhile\n",
        BoxMs / 1000, rssBeforeBox, rssBoxMax, growth, MarginKiB, sentDuringBox);
    const bool flat = rssBeforeBox > 0 && growth <= MarginKiB;

    std::printf("verdict=%s (bound holds: %s; memory flat while the box is open: %s)\n",
        bounded && flat ? "pass" : "FAIL", bounded ? "yes" : "no", flat ? "yes" : "no");
    return bounded && flat ? 0 : 1;
}
