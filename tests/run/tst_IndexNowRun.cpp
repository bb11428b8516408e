// The batch run's IndexNow engines against a scripted engine over TLS and key files served by
// nginx per host, both trusted as a user trusts a private authority (SSL_CERT_FILE): what each
// POST carried as the engine parses it, the key file checked before a host's first POST, the
// engine's answers per host, and one row per site with the outcome of the POST that carried it.

#include "IndexNowBody.h"
#include "IndexNowEngine.h"
#include "Nginx.h"
#include "PairFilter.h"
#include "ParallelRun.h"
#include "RecordingWindow.h"
#include "RunHistory.h"
#include "RunResults.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SubmissionList.h"
#include "SubmissionRun.h"
#include "TestCertificates.h"

#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(TExchangeEnd)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

const QByteArray kKey = "8f3b2c9d41e7a6f0";

quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class tst_IndexNowRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void postPerHostInListOrder();
    void keyFiles_data();
    void keyFiles();
    void answersPerHost_data();
    void answersPerHost();
    void hostOverSeveralPosts();
    void tenThousandSitesInOnePost();
    void keyLocationFolder();
    void onlyThePairsAskedFor();
    void engineGivenUp();
    void besideAGetEngine();
    void windowCountsEachSite();

private:
    // A site on nginx under host ("127.0.0.1" or "localhost"), its key files' server.
    QByteArray Site(const QByteArray& host, const QByteArray& path) const;
    // Loads a list of one IndexNow engine (settings: its lines after the name), any further
    // engine sections given as they stand, and the sites.
    bool Load(const QByteArray& settings, const QByteArrayList& sites,
        const QByteArray& moreEngines = {});
    QByteArray EngineLines(const QByteArray& key = kKey) const;
    void RunAll(TPacing pacing = {}, int maxUrlsPerPost = 0,
        std::function<bool(int, int)> only = {}, TRunHistory* history = nullptr);
    // The row of site, of the engine named.
    std::optional<TRunResults::TResult> RowOf(
        const QByteArray& site, const QByteArray& engine = "Bulk") const;
    qsizetype KeyFileRequests() const { return m_nginx->SessionsResumed().size(); }

    std::optional<TTestCertificates> m_certificates;
    std::optional<TTrustTestAuthority> m_trust;
    std::optional<TNginx> m_nginx;
    std::unique_ptr<TScratchDirectory> m_dir;
    std::unique_ptr<TIndexNowEngine> m_engine;
    std::unique_ptr<TSubmissionList> m_list;
    TRunResults m_results;
};

void tst_IndexNowRun::initTestCase()
{
    m_certificates.emplace();
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
    m_trust.emplace(*m_certificates);
    using TKind = TTestCertificates::TKind;
    m_nginx.emplace(TNginxTls { m_certificates->ServerCertificateFile(TKind::Good),
        m_certificates->ServerKeyFile(TKind::Good) });
    QVERIFY2(m_nginx->IsRunning(), qPrintable(m_nginx->ErrorText()));
    QVERIFY(m_nginx->PutFile("127.0.0.1", QString::fromLatin1(kKey + ".txt"), kKey));
    QVERIFY(m_nginx->PutFile("localhost", QString::fromLatin1(kKey + ".txt"), kKey));
}

void tst_IndexNowRun::cleanupTestCase()
{
    m_nginx.reset();
    m_trust.reset();
}

void tst_IndexNowRun::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
    m_engine = std::make_unique<TIndexNowEngine>();
    QVERIFY(m_engine->ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
    m_list = std::make_unique<TSubmissionList>();
}

void tst_IndexNowRun::cleanup()
{
    m_engine.reset();
    m_dir.reset();
}

QByteArray tst_IndexNowRun::Site(const QByteArray& host, const QByteArray& path) const
{
    return "https://" + host + ':' + QByteArray::number(m_nginx->Port()) + path;
}

QByteArray tst_IndexNowRun::EngineLines(const QByteArray& key) const
{
    return "INDEXNOW=https://" + m_engine->Url("/indexnow") + "\r\nKEY=" + key + "\r\n";
}

bool tst_IndexNowRun::Load(
    const QByteArray& settings, const QByteArrayList& sites, const QByteArray& moreEngines)
{
    QByteArray text = "[Bulk]\r\n" + settings + moreEngines + "[SITES]\r\n";
    for (const QByteArray& site : sites)
        text += site + "\r\n";
    return m_list->LoadIniBytes(text) == TSubmissionList::ReadOk;
}

void tst_IndexNowRun::RunAll(
    TPacing pacing, int maxUrlsPerPost, std::function<bool(int, int)> only, TRunHistory* history)
{
    TParallelRun run(*m_list, m_results, pacing, 4, false);
    run.SetHistory(history);
    if (maxUrlsPerPost > 0)
        run.MaxUrlsPerPost = maxUrlsPerPost;
    if (only)
        run.OnlyPairs(std::move(only));
    run.Run();
    QVERIFY(run.Finished());
}

std::optional<TRunResults::TResult> tst_IndexNowRun::RowOf(
    const QByteArray& site, const QByteArray& engine) const
{
    for (qint64 i = 0; i < m_results.Count(); ++i) {
        const TRunResults::TResult row = m_results.At(i);
        if (row.Site == site && row.EngineName == engine)
            return row;
    }
    return std::nullopt;
}

// Sites of two hosts, mixed in the list: one POST per host, each with its host's URLs in list
// order, the host's key file fetched before it; a site that is no address is set aside. Every
// site has its row, with the POST's outcome and the endpoint as where it went.
void tst_IndexNowRun::postPerHostInListOrder()
{
    m_engine->AnswerHost(QStringLiteral("localhost:%1").arg(m_nginx->Port()),
        TIndexNowEngine::Status(202, "Accepted"));
    const QByteArrayList sites { Site("127.0.0.1", "/a"), Site("localhost", "/x"),
        "www.shop.example/", Site("127.0.0.1", "/b?c=1&d=\"2\""), Site("localhost", "/y") };
    QVERIFY(Load(EngineLines(), sites));
    const qsizetype keyFilesBefore = KeyFileRequests();
    THistoryStore store(m_dir->FilePath(QStringLiteral("history.sqlite")));
    TRunHistory history(store, THistoryRunKind::Batch);
    RunAll({}, 0, {}, &history);

    QCOMPARE(KeyFileRequests() - keyFilesBefore, 2);
    const std::vector<TIndexNowEngine::TPost> posts = m_engine->Posts();
    QCOMPARE(posts.size(), size_t(2));
    const QString port = QString::number(m_nginx->Port());
    for (const TIndexNowEngine::TPost& post : posts) {
        QCOMPARE(post.Method, QByteArray("POST"));
        QCOMPARE(post.Path, QByteArray("/indexnow"));
        QCOMPARE(post.ContentType, QByteArray(IndexNowContentType));
        QCOMPARE(post.ContentLength, post.Body.size());
        QVERIFY(post.IsJson);
        QCOMPARE(post.Keys, QStringList({ "host", "key", "urlList" }));
        QCOMPARE(post.Key, QString::fromLatin1(kKey));
        QVERIFY(!post.KeyLocation);
    }
    QCOMPARE(posts[0].Host, QStringLiteral("127.0.0.1:") + port);
    QCOMPARE(posts[0].Urls,
        QStringList({ QString::fromLatin1(sites[0]), QString::fromLatin1(sites[3]) }));
    QCOMPARE(posts[1].Host, QStringLiteral("localhost:") + port);
    QCOMPARE(posts[1].Urls,
        QStringList({ QString::fromLatin1(sites[1]), QString::fromLatin1(sites[4]) }));

    QCOMPARE(m_results.Count(), 5);
    QCOMPARE(m_results.Totals().Done, 4);
    QCOMPARE(m_results.Totals().Skipped, 1);
    const QByteArray endpoint = "https://" + m_engine->Url("/indexnow");
    for (const qsizetype k : { 0, 1, 3, 4 }) {
        const std::optional<TRunResults::TResult> row = RowOf(sites[k]);
        QVERIFY2(row, sites[k].constData());
        QCOMPARE(row->End, TExchangeEnd::Success);
        QCOMPARE(row->FirstUrl, endpoint);
        QCOMPARE(row->LastUrl, endpoint);
        QCOMPARE(row->Status, sites[k].contains("localhost") ? 202 : 200);
    }
    const std::optional<TRunResults::TResult> setAside = RowOf("www.shop.example/");
    QVERIFY(setAside);
    QCOMPARE(setAside->End, TExchangeEnd::NotAnnounceable);
    QCOMPARE(setAside->Outcome, TOutcome::Skipped);
    QVERIFY(!setAside->Words.isEmpty());

    // The history keeps the sites under the engine's INDEXNOW= address, as the results do.
    const QList<THistoryEngineRun> runs = store.LastRuns(endpoint, 1);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].Successes, 4);
    QCOMPARE(runs[0].NotSent, 1);
    QVERIFY(store.LastSuccess(endpoint, sites[3]));
}

void tst_IndexNowRun::keyFiles_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<std::optional<QByteArray>>("file"); // none: no key file on the host
    QTest::addColumn<bool>("posted");
    QTest::addColumn<QString>("reason"); // of a row not sent

    QTest::newRow("no key file") << QByteArray("1a2b3c4d5e6f7a8b") << std::optional<QByteArray>()
                                 << false
                                 << QStringLiteral("key file missing or wrong: HTTP 404 Not Found");
    QTest::newRow("another key") << QByteArray("2a2b3c4d5e6f7a8b")
                                 << std::optional<QByteArray>("0000aaaa1111bbbb") << false
                                 << QStringLiteral(
                                        "key file missing or wrong: it holds \"0000aaaa1111bbbb\"");
    QTest::newRow("the key in another case")
        << QByteArray("3a2b3c4d5e6f7a8b") << std::optional<QByteArray>("3A2B3C4D5E6F7A8B") << false
        << QStringLiteral("key file missing or wrong: it holds \"3A2B3C4D5E6F7A8B\"");
    QTest::newRow("a second line")
        << QByteArray("4a2b3c4d5e6f7a8b") << std::optional<QByteArray>("4a2b3c4d5e6f7a8b\nmore\n")
        << false
        << QStringLiteral("key file missing or wrong: it holds \"4a2b3c4d5e6f7a8b\\nmore\\n\"");
    QTest::newRow("the key alone")
        << QByteArray("5a2b3c4d5e6f7a8b") << std::optional<QByteArray>("5a2b3c4d5e6f7a8b") << true
        << QString();
    // As an editor or "echo KEY > KEY.txt" leaves the file.
    QTest::newRow("the key and a line end")
        << QByteArray("6a2b3c4d5e6f7a8b") << std::optional<QByteArray>("6a2b3c4d5e6f7a8b\n") << true
        << QString();
    QTest::newRow("the key and CR LF")
        << QByteArray("7a2b3c4d5e6f7a8b") << std::optional<QByteArray>("7a2b3c4d5e6f7a8b\r\n")
        << true << QString();
}

// The key file decides whether anything goes to the engine for the host: one that is missing or
// holds anything but the key leaves every site of the host not sent, with what was found.
void tst_IndexNowRun::keyFiles()
{
    QFETCH(QByteArray, key);
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(bool, posted);
    QFETCH(QString, reason);
    if (file)
        QVERIFY(m_nginx->PutFile("127.0.0.1", QString::fromLatin1(key + ".txt"), *file));
    const QByteArrayList sites { Site("127.0.0.1", "/a"), Site("127.0.0.1", "/b") };
    QVERIFY(Load(EngineLines(key), sites));
    RunAll();

    QCOMPARE(m_engine->Posts().size(), size_t(posted ? 1 : 0));
    QCOMPARE(m_results.Count(), 2);
    for (qint64 i = 0; i < m_results.Count(); ++i) {
        const TRunResults::TResult row = m_results.At(i);
        QCOMPARE(row.Site, sites[i]);
        if (posted) {
            QCOMPARE(row.End, TExchangeEnd::Success);
            continue;
        }
        QCOMPARE(row.End, TExchangeEnd::KeyFileWrong);
        QCOMPARE(row.Outcome, TOutcome::Skipped);
        QCOMPARE(m_results.ReasonOf(i, TLanguage::English), reason);
        QCOMPARE(row.LastUrl, Site("127.0.0.1", '/' + key + ".txt"));
    }
}

void tst_IndexNowRun::answersPerHost_data()
{
    QTest::addColumn<TPeerScript>("answer"); // of the POST for the first host
    QTest::addColumn<int>("posts");          // to the engine for that host
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    QTest::newRow("403") << TIndexNowEngine::Status(403, "Forbidden") << 1 << 403
                         << QStringLiteral("HTTP 403 Forbidden: key not valid (no key file, or it "
                                           "does not hold the key)");
    QTest::newRow("422") << TIndexNowEngine::Status(422, "Unprocessable Entity") << 1 << 422
                         << QStringLiteral("HTTP 422 Unprocessable Entity: a URL does not belong "
                                           "to the host, or the key does not fit the protocol");
    QTest::newRow("400") << TIndexNowEngine::Status(400, "Bad Request") << 1 << 400
                         << QStringLiteral("HTTP 400 Bad Request: invalid format");
    // Sent once more after the pause asked for, and counted once.
    QTest::newRow("429 with Retry-After")
        << TIndexNowEngine::Status(429, "Too Many Requests", { "Retry-After: 1" }) << 2 << 429
        << QStringLiteral("HTTP 429 Too Many Requests: too many requests (taken for spam)");
    QTest::newRow("a redirection, not followed")
        << TIndexNowEngine::Status(307, "Temporary Redirect", { "Location: /elsewhere" }) << 1
        << 307
        << QStringLiteral("redirection of a POST, not followed: https://127.0.0.1:%1/elsewhere");
}

// Each host's POST is answered on its own: the engine's refusal of one host's URLs is that host's
// sites' outcome, worded as the engine means it, and the other host's sites succeed.
void tst_IndexNowRun::answersPerHost()
{
    QFETCH(TPeerScript, answer);
    QFETCH(int, posts);
    QFETCH(int, status);
    QFETCH(QString, reason);
    m_engine->AnswerHost(QStringLiteral("127.0.0.1:%1").arg(m_nginx->Port()), answer);
    const QByteArrayList sites { Site("127.0.0.1", "/a"), Site("localhost", "/x"),
        Site("127.0.0.1", "/b") };
    QVERIFY(Load(EngineLines(), sites));
    RunAll();

    const std::vector<TIndexNowEngine::TPost> sent = m_engine->Posts();
    QCOMPARE(sent.size(), size_t(posts + 1));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_nginx->Port());
    QCOMPARE(std::count_if(sent.begin(), sent.end(),
                 [&](const TIndexNowEngine::TPost& post) { return post.Host == host; }),
        posts);
    if (posts == 2) {
        // The engine's pause holds for every request to it: the same POST goes again first.
        QVERIFY(sent[0].Host == host && sent[1].Host == host);
        const qint64 waited
            = m_engine->Peer().RequestArrivedMs(1) - m_engine->Peer().RequestArrivedMs(0);
        QVERIFY2(waited >= 1000, qPrintable(QString::number(waited)));
        QCOMPARE(sent[1].Urls, sent[0].Urls);
    }

    QCOMPARE(m_results.Count(), 3);
    QCOMPARE(m_results.Totals().Done, 1);
    QCOMPARE(m_results.Totals().Failed, 2);
    for (qint64 i = 0; i < m_results.Count(); ++i) {
        const TRunResults::TResult row = m_results.At(i);
        if (row.Site == sites[1]) {
            QCOMPARE(row.End, TExchangeEnd::Success);
            continue;
        }
        QCOMPARE(row.Status, status);
        QCOMPARE(m_results.ReasonOf(i, TLanguage::English), QString(reason).arg(m_engine->Port()));
    }
}

// A host with more sites than one POST takes: its sites in POSTs of the bound, in order, after one
// fetch of its key file.
void tst_IndexNowRun::hostOverSeveralPosts()
{
    QByteArrayList sites;
    for (int k = 1; k <= 7; ++k)
        sites << Site("127.0.0.1", "/page-" + QByteArray::number(k));
    QVERIFY(Load(EngineLines(), sites));
    const qsizetype keyFilesBefore = KeyFileRequests();
    RunAll({}, 3);

    QCOMPARE(KeyFileRequests() - keyFilesBefore, 1);
    const std::vector<TIndexNowEngine::TPost> posts = m_engine->Posts();
    QCOMPARE(posts.size(), size_t(3));
    QStringList all;
    for (const TIndexNowEngine::TPost& post : posts)
        all += post.Urls;
    QCOMPARE(posts[0].Urls.size(), 3);
    QCOMPARE(posts[1].Urls.size(), 3);
    QCOMPARE(posts[2].Urls.size(), 1);
    QStringList expected;
    for (const QByteArray& site : sites)
        expected << QString::fromLatin1(site);
    QCOMPARE(all, expected);
    QCOMPARE(m_results.Totals().Done, 7);
}

// The most sites a list holds, all of one host: one key file, one POST, a row for each.
void tst_IndexNowRun::tenThousandSitesInOnePost()
{
    QByteArrayList sites;
    for (int k = 1; k <= TSubmissionList::MaxSites; ++k)
        sites << Site("127.0.0.1", "/page-" + QByteArray::number(k) + ".html");
    QVERIFY(Load(EngineLines(), sites));
    const qsizetype keyFilesBefore = KeyFileRequests();
    THistoryStore store(m_dir->FilePath(QStringLiteral("history.sqlite")));
    TRunHistory history(store, THistoryRunKind::Batch);
    RunAll({}, 0, {}, &history);

    QCOMPARE(KeyFileRequests() - keyFilesBefore, 1);
    const std::vector<TIndexNowEngine::TPost> posts = m_engine->Posts();
    QCOMPARE(posts.size(), size_t(1));
    QCOMPARE(posts[0].Urls.size(), TSubmissionList::MaxSites);
    QCOMPARE(posts[0].Urls.first(), QString::fromLatin1(sites.first()));
    QCOMPARE(posts[0].Urls.last(), QString::fromLatin1(sites.last()));
    QCOMPARE(m_results.Count(), TSubmissionList::MaxSites);
    QCOMPARE(m_results.Totals().Done, TSubmissionList::MaxSites);
}

// A key file in a folder announces the pages at or below it, and the POST names where it lies;
// a page outside the folder is not sent.
void tst_IndexNowRun::keyLocationFolder()
{
    QVERIFY(m_nginx->PutFile("127.0.0.1", QStringLiteral("catalog/key.txt"), kKey));
    const QByteArray keyLocation = Site("127.0.0.1", "/catalog/key.txt");
    const QByteArrayList sites { Site("127.0.0.1", "/catalog/a"), Site("127.0.0.1", "/help/b"),
        Site("127.0.0.1", "/catalog/c/d") };
    QVERIFY(Load(EngineLines() + "KEYLOCATION=" + keyLocation + "\r\n", sites));
    RunAll();

    const std::vector<TIndexNowEngine::TPost> posts = m_engine->Posts();
    QCOMPARE(posts.size(), size_t(1));
    QCOMPARE(posts[0].KeyLocation, std::optional(QString::fromLatin1(keyLocation)));
    QCOMPARE(posts[0].Urls,
        QStringList({ QString::fromLatin1(sites[0]), QString::fromLatin1(sites[2]) }));
    const std::optional<TRunResults::TResult> outside = RowOf(sites[1]);
    QVERIFY(outside);
    QCOMPARE(outside->End, TExchangeEnd::NotAnnounceable);
    QCOMPARE(outside->Outcome, TOutcome::Skipped);
    QVERIFY2(outside->Words.contains(Site("127.0.0.1", "/catalog/")), qPrintable(outside->Words));
    QCOMPARE(m_results.Totals().Done, 2);
}

// A run over some pairs (the failed ones of a report) groups the sites it has afresh: what
// failed of two POSTs goes in one.
void tst_IndexNowRun::onlyThePairsAskedFor()
{
    QByteArrayList sites;
    for (int k = 1; k <= 6; ++k)
        sites << Site("127.0.0.1", "/page-" + QByteArray::number(k));
    QVERIFY(Load(EngineLines(), sites));
    RunAll({}, 3, [](int, int site) { return site == 2 || site == 5; });

    const std::vector<TIndexNowEngine::TPost> posts = m_engine->Posts();
    QCOMPARE(posts.size(), size_t(1));
    QCOMPARE(posts[0].Urls,
        QStringList({ QString::fromLatin1(sites[1]), QString::fromLatin1(sites[4]) }));
    QCOMPARE(m_results.Count(), 2);
    QCOMPARE(m_results.PlannedPairs(), 2);
}

// An engine that does not answer is given up as a GET engine is: the sites of the POSTs not sent
// are rows given up.
void tst_IndexNowRun::engineGivenUp()
{
    const QByteArrayList sites { Site("127.0.0.1", "/a"), Site("localhost", "/x"),
        Site("127.0.0.1", "/b") };
    QVERIFY(Load("INDEXNOW=https://127.0.0.1:" + QByteArray::number(ClosedPort())
            + "/indexnow\r\nKEY=" + kKey + "\r\n",
        sites));
    TPacing pacing;
    pacing.GiveUpAfter = 1;
    RunAll(pacing);

    QCOMPARE(m_results.Count(), 3);
    QCOMPARE(RowOf(sites[0])->End, TExchangeEnd::Refused);
    QCOMPARE(RowOf(sites[2])->End, TExchangeEnd::Refused);
    QCOMPARE(RowOf(sites[1])->End, TExchangeEnd::GivenUp);
    QCOMPARE(m_results.Totals().TimedOut, 2);
    QCOMPARE(m_results.Totals().Skipped, 1);
}

// A GET engine and an IndexNow engine in one run: each as its kind sends, each counted per site.
void tst_IndexNowRun::besideAGetEngine()
{
    TScriptedPeer get;
    QVERIFY(get.Listen());
    get.Answer(TPeerScript().Pause(300).Send("HTTP/1.0 200 OK\r\n\r\nDanke"));
    const QByteArrayList sites { Site("127.0.0.1", "/a"), Site("127.0.0.1", "/b"),
        Site("localhost", "/x") };
    QVERIFY(Load(EngineLines(), sites, "[Get]\r\nURL=http://" + get.Url("/add?url=") + "\r\n"));
    RunAll();

    QCOMPARE(get.Connections(), 3);
    QCOMPARE(get.RequestPaths().first(), "/add?url=" + sites[0]);
    QCOMPARE(m_engine->Posts().size(), size_t(2));
    QCOMPARE(m_results.Count(), 6);
    QCOMPARE(m_results.Totals().Done, 6);
    QCOMPARE(m_results.EngineCount(), 2);
    for (int engine = 0; engine < 2; ++engine)
        QCOMPARE(m_results.EngineTally(engine).Done, 3);
    QCOMPARE(RowOf(sites[0], "Get")->FirstUrl, "http://" + get.Url("/add?url=") + sites[0]);
    QCOMPARE(RowOf(sites[0], "Bulk")->FirstUrl, "https://" + m_engine->Url("/indexnow"));
}

// The window's run reaches an IndexNow engine's host at its first site: the key file, then the
// host's POST, counted once for each site it carries on the counter its outcome counts on, the
// gauge moving by each site. The engine's counters start afresh after the GET engine's.
void tst_IndexNowRun::windowCountsEachSite()
{
    TScriptedPeer get;
    QVERIFY(get.Listen());
    get.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    m_engine->AnswerHost(QStringLiteral("localhost:%1").arg(m_nginx->Port()),
        TIndexNowEngine::Status(403, "Forbidden"));
    const QByteArrayList sites { Site("127.0.0.1", "/a"), Site("localhost", "/x"),
        Site("127.0.0.1", "/b"), "www.shop.example/" };
    QByteArray text
        = "[Get]\r\nURL=" + get.Url("/add?url=") + "\r\n[Bulk]\r\n" + EngineLines() + "[SITES]\r\n";
    for (const QByteArray& site : sites)
        text += site + "\r\n";
    QCOMPARE(m_list->LoadIniBytes(text), TSubmissionList::ReadOk);
    TRunState state;
    TRecordingWindow window;
    TSubmissionRun run(*m_list, state, window);
    run.BtnStartClick();

    QCOMPARE(get.Connections(), 4);
    const std::vector<TIndexNowEngine::TPost> posts = m_engine->Posts();
    QCOMPARE(posts.size(), size_t(2));
    QCOMPARE(posts[0].Urls,
        QStringList({ QString::fromLatin1(sites[0]), QString::fromLatin1(sites[2]) }));
    QCOMPARE(posts[1].Urls, QStringList { QString::fromLatin1(sites[1]) });

    const qsizetype bulkFrom = window.Calls.indexOf(QStringLiteral("engine Bulk"));
    QVERIFY(bulkFrom > 0);
    // The POSTs' outcomes counted per site; the key files on no counter. (The Timer counts
    // seconds, and shows 0 after each request.)
    QStringList bulkCounts;
    for (qsizetype i = bulkFrom; i < window.Calls.size(); ++i) {
        if (window.Calls[i].startsWith(QLatin1String("count"))
            && !window.Calls[i].startsWith(QLatin1String("count Timer")))
            bulkCounts << window.Calls[i];
    }
    QCOMPARE(bulkCounts, QStringList({ "count WebSitesDone 2", "count Fehler 1" }));
    QCOMPARE(window.CallsStartingWith(QStringLiteral("count Timer 0")).size(),
        1 + 4 + 4); // at Start, after each GET, after each key file and POST
    QCOMPARE(window.Count(TDigitDisplay::WebSitesDone), 2);
    QCOMPARE(window.Count(TDigitDisplay::Fehler), 1);
    QCOMPARE(window.Count(TDigitDisplay::TimeOuts), 0);
    QCOMPARE(window.Gauge.Progress(), 8);
    QCOMPARE(state.Running, false);

    const TRunResults& results = run.Results();
    QCOMPARE(results.Count(), 8);
    QCOMPARE(results.Totals().Done, 6);
    QCOMPARE(results.Totals().Failed, 1);
    QCOMPARE(results.Totals().Skipped, 1);
    for (qint64 i = 0; i < results.Count(); ++i) {
        const TRunResults::TResult row = results.At(i);
        if (row.EngineName == "Bulk" && row.Site == sites[1])
            QCOMPARE(results.ReasonOf(i, TLanguage::German),
                QStringLiteral("HTTP 403 Forbidden: Schlüssel ungültig (keine Schlüsseldatei, "
                               "oder sie enthält ihn nicht)"));
    }

    // Sent again from the results, as the results window does: only what did not succeed, the
    // IndexNow engine's by its INDEXNOW= address.
    m_engine->AnswerHost(
        QStringLiteral("localhost:%1").arg(m_nginx->Port()), TIndexNowEngine::Status(200, "OK"));
    run.OnlyPairs(FailedPairs(run.Results(), *m_list));
    run.BtnStartClick();
    QCOMPARE(get.Connections(), 4);
    QCOMPARE(m_engine->Posts().size(), size_t(3));
    QCOMPARE(m_engine->Posts()[2].Urls, QStringList { QString::fromLatin1(sites[1]) });
    QCOMPARE(results.Count(), 2);
    QCOMPARE(results.Totals().Done, 1);
    QCOMPARE(results.Totals().Skipped, 1);
    QCOMPARE(window.Count(TDigitDisplay::WebSitesDone), 1);
}

QTEST_GUILESS_MAIN(tst_IndexNowRun)
#include "tst_IndexNowRun.moc"
