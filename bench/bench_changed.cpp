// A nightly run that sends only what changed, against the same run sending every page: a site's
// sitemap of 5000 pages (each with its lastmod) served by nginx, two engines on nginx, the program
// as cron starts it. Each round runs the list once whole (as a run without --changed-only does),
// then moves the lastmod of 10 pages and runs it with --changed-only against the history the
// first run left. The figure is the whole run's wall time over the changed-only run's, the median
// of the rounds; every round must have sent exactly the 10 changed pages to each engine.

#include "Nginx.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Pages = 5000;
constexpr int Changed = 10;
constexpr int Rounds = 3;

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// The sitemap, the first changed pages' lastmod moved to the night of round.
QByteArray Sitemap(const TNginx& web, int round)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (int page = 1; page <= Pages; ++page) {
        const QByteArray lastMod = page <= Changed && round > 0
            ? "2026-12-" + QByteArray::number(10 + round).rightJustified(2, '0') + "T03:00:00Z"
            : QByteArray("2026-12-01");
        text += "<url><loc>http://" + web.Url("/shop/page-" + QByteArray::number(page) + ".html")
            + "</loc><lastmod>" + lastMod + "</lastmod></url>\n";
    }
    return text + "</urlset>\n";
}

struct TRun {
    bool Ok = false;
    double Seconds = 0;
    QByteArray Output;
};

TRun RunProgram(const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(SITEHERD_PROGRAM), arguments);
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    process.waitForFinished(1000);
    TRun run;
    run.Output = process.readAll();
    run.Seconds = seconds;
    run.Ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

// The "done" count of each engine's summary line.
std::vector<int> DonePerEngine(const QByteArray& output)
{
    std::vector<int> done;
    static const QRegularExpression line(
        QStringLiteral("^  (Alpha|Beta) +(\\d+) done"), QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(QString::fromUtf8(output)); match.hasNext();)
        done.push_back(match.next().captured(2).toInt());
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TNginx web;
    QTemporaryDir folder;
    if (!web.IsRunning() || !folder.isValid()) {
        std::fprintf(stderr, "bench_changed: %s\n", qPrintable(web.ErrorText()));
        return 1;
    }
    const QString sitemapPath = QDir(web.FilesFolder()).filePath(QStringLiteral("sitemap.xml"));
    const QString listPath = folder.filePath(QStringLiteral("shop.ini"));
    const QByteArray list = "[Alpha]\r\nURL=" + web.Url("/ok?url=")
        + "\r\n[Beta]\r\nURL=" + web.Url("/ok?site=") + "\r\n[SITEMAPS]\r\nhttp://"
        + web.Url("/files/sitemap.xml") + "\r\n[SITES]\r\n";
    if (!WriteFile(listPath, list)) {
        std::fprintf(stderr, "bench_changed: cannot write %s\n", qPrintable(listPath));
        return 1;
    }

    std::printf("bench_changed: a sitemap of %d pages, %d of them changed, 2 engines on nginx\n",
        Pages, Changed);
    std::vector<double> ratios;
    for (int round = 1; round <= Rounds; ++round) {
        const QString history = folder.filePath(QStringLiteral("history-%1.sqlite").arg(round));
        if (!WriteFile(sitemapPath, Sitemap(web, 0)))
            return 1;
        const TRun all = RunProgram(
            { QStringLiteral("--batch"), QStringLiteral("--history"), history, listPath },
            folder.path());
        if (!WriteFile(sitemapPath, Sitemap(web, round)))
            return 1;
        const TRun changed
            = RunProgram({ QStringLiteral("--batch"), QStringLiteral("--changed-only"),
                             QStringLiteral("--history"), history, listPath },
                folder.path());
        const std::vector<int> allDone = DonePerEngine(all.Output);
        const std::vector<int> changedDone = DonePerEngine(changed.Output);
        std::printf("  round %d: every page %.2f s (%s), only changed %.2f s (%s)\n", round,
            all.Seconds,
            allDone.size() == 2
                ? qPrintable(QStringLiteral("%1 + %2 sent").arg(allDone[0]).arg(allDone[1]))
                : "?",
            changed.Seconds,
            changedDone.size() == 2
                ? qPrintable(QStringLiteral("%1 + %2 sent").arg(changedDone[0]).arg(changedDone[1]))
                : "?");
        if (!all.Ok || !changed.Ok || allDone != std::vector<int> { Pages, Pages }
            || changedDone != std::vector<int> { Changed, Changed }) {
            std::printf("verdict: FAILS (not the pages expected)\n%s\n%s\n",
                all.Output.right(2000).constData(), changed.Output.right(2000).constData());
            return 1;
        }
        ratios.push_back(all.Seconds / changed.Seconds);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("changed_only_ratio %.1f\n", ratios[ratios.size() / 2]);
    std::printf("verdict: PASSES (every round sent the %d changed pages to each engine and no "
                "other)\n",
        Changed);
    return 0;
}
