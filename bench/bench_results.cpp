// What the results cost. First a run against a local nginx with the results window open and
// following it, against the same run with the window closed, taking turns in the same run; the
// ratio should stay near 1. Then the records of the largest run a list allows (1000 engines of
// 9999 sites, ten million pairs): memory per record, time per record, the CSV writer's rate, and
// what opening the results window over all of them costs.

#include "BenchSupport.h"
#include "Ergebnisse.h"
#include "Nginx.h"
#include "ResultsCsv.h"
#include "RunResults.h"
#include "SubmissionRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>

#include <cstdio>
#include <vector>

namespace {

constexpr int Sites = 1000;
constexpr int Rounds = 4;
constexpr int Engines = 1000;
constexpr int SitesPerEngine = 9999;

// Seconds for one whole run of the list.
double RunSeconds(TSubmissionRun& run)
{
    QElapsedTimer clock;
    clock.start();
    run.BtnStartClick();
    return double(clock.nsecsElapsed()) / 1e9;
}

// Returns false when the run or the table came out incomplete.
bool LiveWindow(const QByteArray& prefix)
{
    QByteArray listText = "[Alpha]\r\nURL=" + prefix + "\r\n[SITES]\r\n";
    for (int i = 0; i < Sites; ++i)
        listText += "www.site" + QByteArray::number(i) + ".example/\r\n";
    TSubmissionList list;
    list.LoadIniBytes(listText);
    TRunState state;
    TCountingWindow window;
    TSubmissionRun run(list, state, window);
    TFErgebnisse results(run.Results());
    RunSeconds(run); // first-use costs of nginx and the client

    double closed = 0;
    double open = 0;
    for (int round = 0; round < Rounds; ++round) {
        results.hide();
        closed += RunSeconds(run);
        results.show();
        open += RunSeconds(run);
    }
    const bool complete
        = run.Results().Totals().Done == Sites && results.Table->model()->rowCount() == Sites;
    const double perRun = double(Sites * Rounds);
    std::printf("live: %d submissions x %d rounds each; window closed %.0f us, open %.0f us per "
                "submission\n",
        Sites, Rounds, closed / perRun * 1e6, open / perRun * 1e6);
    std::printf("ratio_open_vs_closed=%.2f%s\n", complete ? open / closed : 0.0,
        complete ? "" : " (the run or the table was incomplete)");
    return complete;
}

void LargestRun()
{
    std::vector<QByteArray> names;
    std::vector<QByteArray> prefixes;
    std::vector<QByteArray> sites;
    for (int e = 0; e < Engines; ++e) {
        names.push_back("Engine " + QByteArray::number(e));
        prefixes.push_back("https://engine" + QByteArray::number(e) + ".example/ping?url=");
    }
    for (int s = 0; s < SitesPerEngine; ++s)
        sites.push_back("https://www.site" + QByteArray::number(s) + ".example/");

    // A mix as a real run might bring: most succeed, some after a redirection that keeps the
    // site, some are refused, some too many, some time out.
    TExchangeOutcome success;
    success.End = TExchangeEnd::Success;
    success.Status = 200;
    success.Milliseconds = 120;
    success.BytesReceived = 512;
    TExchangeOutcome busy = success;
    busy.End = TExchangeEnd::HttpFailure;
    busy.Status = 429;
    busy.StatusText = "Too Many Requests";
    TExchangeOutcome refused;
    refused.End = TExchangeEnd::Refused;
    TExchangeOutcome silent;
    silent.End = TExchangeEnd::AnswerTimedOut;
    silent.Detail = QStringLiteral("60 s");
    silent.Milliseconds = 60000;

    TRunResults results;
    const long before = CurrentRssKiB();
    QElapsedTimer clock;
    clock.start();
    results.BeginRun(qint64(Engines) * SitesPerEngine);
    for (int e = 0; e < Engines; ++e) {
        for (int s = 0; s < SitesPerEngine; ++s) {
            const int kind = (e * 7 + s) % 100;
            if (kind < 80) {
                results.Add(names[e], prefixes[e], sites[s], success);
            } else if (kind < 90) {
                TExchangeOutcome moved = success;
                moved.LastUrl = prefixes[e] + sites[s] + "&accepted=1";
                results.Add(names[e], prefixes[e], sites[s], moved);
            } else if (kind < 95) {
                results.Add(names[e], prefixes[e], sites[s], busy);
            } else if (kind < 98) {
                results.Add(names[e], prefixes[e], sites[s], refused);
            } else {
                results.Add(names[e], prefixes[e], sites[s], silent);
            }
        }
    }
    results.EndRun();
    const qint64 addNs = clock.nsecsElapsed();
    const long after = CurrentRssKiB();
    const double records = double(results.Count());
    std::printf("largest run: %lld records in %.1f s (%.0f ns per record), memory %.0f MiB "
                "(%.1f bytes per record)\n",
        results.Count(), double(addNs) / 1e9, double(addNs) / records,
        double(after - before) / 1024.0, double(after - before) * 1024.0 / records);

    QFile sink(QStringLiteral("/dev/null"));
    sink.open(QIODevice::WriteOnly);
    clock.restart();
    WriteResultsCsv(results, sink, TLanguage::English);
    std::printf("csv: %.0f rows per s\n", records / (double(clock.nsecsElapsed()) / 1e9));

    const long beforeWindow = CurrentRssKiB();
    clock.restart();
    {
        TFErgebnisse window(results);
        window.show();
        QCoreApplication::processEvents();
        std::printf("results window over all records: open %.1f s, memory %.0f MiB more, "
                    "peak %.0f MiB in all\n",
            double(clock.nsecsElapsed()) / 1e9, double(CurrentRssKiB() - beforeWindow) / 1024.0,
            double(PeakRssKiB()) / 1024.0);
        clock.restart();
        window.Table->sortByColumn(TResultsModel::Milliseconds, Qt::DescendingOrder);
        QCoreApplication::processEvents();
        std::printf("sorted by time in %.1f s\n", double(clock.nsecsElapsed()) / 1e9);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TNginx nginx;
    if (!nginx.IsRunning()) {
        std::fprintf(stderr, "bench_results: %s\n", qPrintable(nginx.ErrorText()));
        return 1;
    }
    const bool complete = LiveWindow(nginx.Url("/ok?url="));
    std::fflush(stdout);
    LargestRun();
    return complete ? 0 : 1;
}
