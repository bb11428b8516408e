// A long run: 1000 engines with 10 sites each against a local nginx (and a closed port), through
// the run controller with the real single submission and HTTP client, sound off, headless. Every
// submission must be counted exactly once, and the memory peak after 10000 submissions must stay
// where it was after the first 100, give or take a small margin.

#include "BenchSupport.h"
#include "Nginx.h"
#include "SubmissionRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <cstdio>

namespace {

constexpr int Engines = 1000;
constexpr int SitesPerEngine = 10;
constexpr int EarlyMark = 100;
// Heap fragments and lazily grown pools may still settle after the first 100 requests; a leak of
// even a few hundred bytes per submission would pass this within 10000.
constexpr long MarginKiB = 4 * 1024;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    TNginx nginx;
    if (!nginx.IsRunning()) {
        std::fprintf(stderr, "bench_longrun: %s\n", qPrintable(nginx.ErrorText()));
        return 1;
    }

    // Most engines accept; some answer 404, some redirect first, and a few refuse the connection,
    // so that all three counts take part.
    quint16 refusedPort = 0;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        refusedPort = closed.serverPort();
    }
    TSubmissionList list;
    int expectedDone = 0, expectedErrors = 0, expectedTimeouts = 0;
    for (int n = 1; n <= Engines; ++n) {
        const QByteArray query = "?engine=" + QByteArray::number(n) + "&url=";
        QByteArray prefix = nginx.Url("/ok" + query);
        int* expected = &expectedDone;
        if (n % 50 == 7) {
            prefix = "127.0.0.1:" + QByteArray::number(refusedPort) + "/ok" + query;
            expected = &expectedTimeouts;
        } else if (n % 10 == 0) {
            prefix = nginx.Url("/missing" + query);
            expected = &expectedErrors;
        } else if (n % 10 == 5) {
            prefix = nginx.Url("/moved" + query);
        }
        *expected += SitesPerEngine;
        list.EngineNames[n] = "Engine" + QByteArray::number(n);
        list.EngineUrls[n] = prefix;
    }
    for (int k = 1; k <= SitesPerEngine; ++k)
        list.Sites[k] = "http://www.shop" + QByteArray::number(k) + ".example/index.html";
    list.EngineCount = Engines;
    list.SiteCount = SitesPerEngine;

    TRunState state;
    TCountingWindow window;
    TSubmissionRun run(list, state, window);

    int submissions = 0;
    int countedTwiceOrNever = 0;
    long peakAtEarlyMark = -1;
    QElapsedTimer clock;
    // Each real submission, watched for being counted exactly once.
    run.SetSubmissionStep([&](const QByteArray& url, const QByteArray& file) {
        const int before = state.DoneCount + state.ErrorCount + state.TimeoutCount;
        run.AddUrl(url, file);
        if (state.DoneCount + state.ErrorCount + state.TimeoutCount != before + 1)
            ++countedTwiceOrNever;
        if (++submissions == EarlyMark)
            peakAtEarlyMark = PeakRssKiB();
    });

    const long peakBefore = PeakRssKiB();
    clock.start();
    run.BtnStartClick();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const long peakAtEnd = PeakRssKiB();

    long done = 0, errors = 0, timeouts = 0;
    for (const TCountingWindow::TEngineCounts& counts : window.Engines) {
        done += counts.Done;
        errors += counts.Errors;
        timeouts += counts.Timeouts;
    }
    const long total = done + errors + timeouts;
    const int expected = Engines * SitesPerEngine;

    std::printf(
        "engines=%d sites=%d submissions=%d in %.1f s (%.0f us each), nginx on 127.0.0.1:%u\n",
        int(window.Engines.size()), SitesPerEngine, submissions, seconds,
        submissions > 0 ? seconds * 1e6 / submissions : 0.0, nginx.Port());
    std::printf("outcomes: done=%ld errors=%ld timeouts=%ld sum=%ld (expected %d = %d + %d + %d), "
                "not counted exactly once=%d, SubmitCount=%d\n",
        done, errors, timeouts, total, expected, expectedDone, expectedErrors, expectedTimeouts,
        countedTwiceOrNever, state.SubmitCount);
    std::printf("peak_rss_kib: before_run=%ld after_%d=%ld after_%d=%ld growth=%ld (margin %ld)\n",
        peakBefore, EarlyMark, peakAtEarlyMark, submissions, peakAtEnd, peakAtEnd - peakAtEarlyMark,
        MarginKiB);

    const bool counted = total == expected && submissions == expected && countedTwiceOrNever == 0
        && state.SubmitCount == expected && done == expectedDone && errors == expectedErrors
        && timeouts == expectedTimeouts;
    const bool flat = peakAtEarlyMark > 0 && peakAtEnd - peakAtEarlyMark <= MarginKiB;
    std::printf("verdict=%s (every submission counted once: %s; memory flat: %s)\n",
        counted && flat ? "pass" : "FAIL", counted ? "yes" : "no", flat ? "yes" : "no");
    return counted && flat ? 0 : 1;
}
