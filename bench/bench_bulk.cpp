// IndexNow in bulk against one GET per page: the same pages of one host to a loopback engine over
// TLS that takes 10 requests a second and answers 429 with "Retry-After: 1" beyond that, as rate
// limited engines do. The GET engine sends each page on its own, as fast as the engine lets it;
// the bulk engine fetches the host's key file (from nginx) and sends one POST. Both run as the
// batch runs them (TParallelRun), each alone; the figure is the GET run's wall time over the bulk
// run's.
//
// The engine's rate makes the GET run last Pages / 10 seconds: 300 pages keep it at half a minute.
// A list of 10 000 pages takes over a quarter of an hour the GET way and the same one POST in bulk,
// so the ratio only grows with the list.

#include "ParallelRun.h"
#include "RunResults.h"
#include "ScriptedPeer.h"
#include "SubmissionList.h"
#include "TrustedNginx.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <deque>

namespace {

constexpr int Pages = 300;
constexpr int RequestsPerSecond = 10;
const QByteArray Key = "bench-key-0123456789";

// A rate-limited engine: a request within the rate is accepted, one beyond it is told to wait.
class TRateLimitedEngine {
public:
    explicit TRateLimitedEngine(const QSslConfiguration& tls)
    {
        m_clock.start();
        m_peer.ListenTls(tls);
        m_peer.AnswerBy([this](const QByteArray&) {
            const qint64 now = m_clock.elapsed();
            while (!m_accepted.empty() && now - m_accepted.front() >= 1000)
                m_accepted.pop_front();
            ++Requests;
            if (int(m_accepted.size()) >= RequestsPerSecond) {
                ++Refused;
                return std::optional(TPeerScript().Send(TScriptedPeer::Reply(
                    "HTTP/1.0 429 Too Many Requests", { "Retry-After: 1" }, "slow down")));
            }
            m_accepted.push_back(now);
            return std::optional(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nok"));
        });
    }
    QByteArray Url(const QByteArray& path) const { return "https://" + m_peer.Url(path); }
    int Requests = 0;
    int Refused = 0;

private:
    TScriptedPeer m_peer;
    QElapsedTimer m_clock;
    std::deque<qint64> m_accepted;
};

struct TRunFigures {
    double Seconds = 0;
    qint64 Done = 0;
    int Requests = 0;
    int Refused = 0;
};

TRunFigures RunList(const QByteArray& text, TRateLimitedEngine& engine)
{
    TSubmissionList list;
    if (list.LoadIniBytes(text) != TSubmissionList::ReadOk)
        return {};
    TRunResults results;
    const int requestsBefore = engine.Requests;
    const int refusedBefore = engine.Refused;
    QElapsedTimer clock;
    clock.start();
    TParallelRun run(list, results, TPacing(), 1, false);
    run.Run();
    return { double(clock.nsecsElapsed()) / 1e9, results.Totals().Done,
        engine.Requests - requestsBefore, engine.Refused - refusedBefore };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TTrustedNginx web;
    if (!web.IsReady()
        || !web.Nginx().PutFile("127.0.0.1", QString::fromLatin1(Key + ".txt"), Key)) {
        std::fprintf(stderr, "bench_bulk: %s\n", qPrintable(web.ErrorText()));
        return 1;
    }
    const TNginx& nginx = web.Nginx();
    const QSslConfiguration tls = web.Certificates().Server(TTestCertificates::TKind::Good);
    // An engine of its own for each run, so that the GET run's last second does not count against
    // the bulk run.
    TRateLimitedEngine getEngine(tls);
    TRateLimitedEngine bulkEngine(tls);

    QByteArray sites = "[SITES]\r\n";
    for (int page = 1; page <= Pages; ++page)
        sites += "https://127.0.0.1:" + QByteArray::number(nginx.Port()) + "/page-"
            + QByteArray::number(page) + ".html\r\n";
    const TRunFigures get = RunList(
        "[Get]\r\nURL=" + getEngine.Url("/get?key=" + Key + "&url=") + "\r\n" + sites, getEngine);
    const TRunFigures bulk = RunList(
        "[Bulk]\r\nINDEXNOW=" + bulkEngine.Url("/indexnow") + "\r\nKEY=" + Key + "\r\n" + sites,
        bulkEngine);

    std::printf("bench_bulk: %d pages of one host, engine at %d requests/s, 429 Retry-After: 1 "
                "beyond\n",
        Pages, RequestsPerSecond);
    std::printf("  one GET per page: %.2f s, %lld done, %d requests (%d answered 429)\n",
        get.Seconds, static_cast<long long>(get.Done), get.Requests, get.Refused);
    std::printf("  bulk:             %.2f s, %lld done, %d request(s) to the engine (%d answered "
                "429), 1 key-file request\n",
        bulk.Seconds, static_cast<long long>(bulk.Done), bulk.Requests, bulk.Refused);
    if (get.Done != Pages || bulk.Done != Pages || bulk.Seconds <= 0) {
        std::printf("bench_bulk: FAIL: not every page was announced\n");
        return 1;
    }
    std::printf("bulk_ratio_vs_get %.1f\n", get.Seconds / bulk.Seconds);
    return 0;
}
