// A run as the internet has its engines, and HTTPS as public engines speak it.
//
// 1. Submissions per second against nginx over TLS: `siteherd --batch` on one engine against ab
//    over TLS on the same nginx, taking turns in rounds, the median of the rounds' ratios. Where
//    the script runs it with a test authority in the system's certificate store (tools/bench),
//    the program trusts nginx as a user's machine trusts a public engine; then again with
//    SSL_CERT_FILE naming the authority, as a user names a private one.
// 2. A latency tail: three engines over HTTPS whose answers mostly come after 50 ms, but every
//    tenth site of each (another one for each engine) after 2 s. The batch's wall time against one
//    engine's alone (the limit) and against one curl loop per engine side by side (`xargs -P 3`),
//    each curl trusting the engines as the program does.
// 3. Five engines, fifty sites: three engines answer after a round trip's delay, one does
//    the same but first answers 429 with Retry-After: 2, and one never answers (its connections
//    are never accepted, as behind a firewall that drops them). The wall time of `siteherd
//    --batch` over the 250 pairs against the same URLs sent by `xargs -P 5`, each curl
//    bounded as the program bounds a connection. A sequential curl loop spends six seconds on
//    each of the silent engine's pairs; it runs over every twentieth URL only, and its time for
//    all of them is that times twenty.
//
// The peers of parts 2 and 3 answer from this process's message loop while the programs run.

#include "AbReference.h"
#include "HttpClient.h"
#include "Nginx.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Sites = 50;
// The sequential curl loop goes through every SampleEvery-th URL.
constexpr int SampleEvery = 20;
constexpr int DelayMs = 40;
constexpr int RetryAfterSeconds = 2;
// The program's connect bound, given to curl as well: a dead engine costs each the same per try.
constexpr int ConnectBoundSeconds = HttpBounds::DefaultTimeOutMs / 1000;
constexpr int ExchangeBoundSeconds = HttpBounds::ExchangeMs / 1000;
constexpr int TlsSubmissions = 1000;
constexpr int TlsRounds = 7;
// The latency tail: most answers after TailFastMs, every TailEvery-th site of each engine after
// TailSlowMs.
constexpr int TailEngines = 3;
constexpr int TailSites = 100;
constexpr int TailFastMs = 50;
constexpr int TailSlowMs = 2000;
constexpr int TailEvery = 10;

// An engine on loopback that answers each request after a delay, as one a round trip away does:
// the same for every request, or one of its own per site; over TLS when given a configuration.
// Optionally the first request after Reset() gets 429 with Retry-After.
class TDelayedEngine final : public QObject {
public:
    // The delay of the request for site number k (as SiteName(k) names it), in ms.
    using TDelay = std::function<int(int site)>;

    explicit TDelayedEngine(TDelay delayMs, bool busyOnce = false,
        const std::optional<QSslConfiguration>& tls = std::nullopt)
        : m_delayMs(std::move(delayMs))
        , m_busyOnce(busyOnce)
    {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            // A TLS server hands a connection on once its handshake is done.
            connect(server.get(), &QTcpServer::pendingConnectionAvailable, this,
                &TDelayedEngine::TakeConnections);
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        connect(m_server.get(), &QTcpServer::newConnection, this, &TDelayedEngine::TakeConnections);
        m_server->setMaxPendingConnections(64);
        m_server->listen(QHostAddress::LocalHost, 0);
    }

    quint16 Port() const { return m_server->serverPort(); }
    void Reset() { m_busySent = false; }

private:
    void TakeConnections()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            Serve(socket);
    }

    void Serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        const auto take = [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n"))
                return;
            // One answer per connection: whatever follows the request is not read.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            const bool busy = m_busyOnce && !m_busySent;
            m_busySent = m_busySent || busy;
            // Precise, so that a delay of 2 s does not end 100 ms late.
            QTimer::singleShot(
                m_delayMs(SiteOf(*request)), Qt::PreciseTimer, socket, [socket, busy] {
                    socket->write(busy ? "HTTP/1.1 429 Too Many Requests\r\nRetry-After: "
                                + QByteArray::number(RetryAfterSeconds)
                                + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                       : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                                    "Content-Length: 7\r\nConnection: close\r\n\r\n"
                                                    "Danke.\n"));
                    socket->disconnectFromHost();
                });
        };
        connect(socket, &QTcpSocket::readyRead, this, take);
        // Over TLS the request may have come before the connection was handed on.
        if (socket->bytesAvailable() > 0)
            take();
    }

    // The number k of the site "www.sitek.example" that the request line names; 0 for none.
    static int SiteOf(const QByteArray& request)
    {
        const QByteArray line = request.left(request.indexOf('\r'));
        const qsizetype at = line.indexOf("www.site");
        int site = 0;
        for (qsizetype k = at + 8; at >= 0 && k < line.size() && std::isdigit(uchar(line[k])); ++k)
            site = site * 10 + (line[k] - '0');
        return site;
    }

    std::unique_ptr<QTcpServer> m_server;
    TDelay m_delayMs;
    bool m_busyOnce = false;
    bool m_busySent = false;
};

// An engine whose connections are never accepted: it listens with no room in its queue, which
// one connection of its own fills, so the system drops every further attempt and the caller's
// connect bound runs out.
class TDeadEngine final {
public:
    TDeadEngine()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (bind(m_listener, any, length) != 0 || listen(m_listener, 0) != 0
            || getsockname(m_listener, any, &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(m_filler, any, length) != 0)
            m_port = 0;
    }
    ~TDeadEngine()
    {
        close(m_filler);
        close(m_listener);
    }
    TDeadEngine(const TDeadEngine&) = delete;
    TDeadEngine& operator=(const TDeadEngine&) = delete;

    quint16 Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a program while this process's loop serves the peers; seconds it took, negative when it
// could not run or failed.
double RunSeconds(const QString& program, const QStringList& arguments, bool mustSucceed = true)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const bool ran
        = process.exitStatus() == QProcess::NormalExit && process.error() == QProcess::UnknownError;
    if (!ran || (mustSucceed && process.exitCode() != 0)) {
        std::fprintf(
            stderr, "bench_internet: %s ended with %d\n", qPrintable(program), process.exitCode());
        return -1;
    }
    return seconds;
}

QByteArray Sections(const std::vector<std::pair<QByteArray, QByteArray>>& engines)
{
    QByteArray list;
    for (const auto& [name, prefix] : engines)
        list += "[" + name + "]\nURL=" + prefix + "\n\n";
    list += "[SITES]\n";
    return list;
}

QByteArray SiteName(int k)
{
    return "www.site" + QByteArray::number(k) + ".example/neu.html";
}

int InternetRun(const QTemporaryDir& folder, double& ratio)
{
    std::vector<std::unique_ptr<TDelayedEngine>> engines;
    for (int n = 0; n < 4; ++n)
        engines.push_back(std::make_unique<TDelayedEngine>([](int) { return DelayMs; }, n == 3));
    const TDeadEngine dead;
    if (dead.Port() == 0) {
        std::fprintf(stderr, "bench_internet: no engine that never answers\n");
        return 1;
    }

    std::vector<std::pair<QByteArray, QByteArray>> prefixes;
    for (size_t n = 0; n < engines.size(); ++n) {
        prefixes.emplace_back(n == 3 ? "Busy" : "Engine " + QByteArray::number(n + 1),
            "http://127.0.0.1:" + QByteArray::number(engines[n]->Port()) + "/add?url=");
    }
    prefixes.emplace_back(
        "Dead", "http://127.0.0.1:" + QByteArray::number(dead.Port()) + "/add?url=");
    QByteArray list = Sections(prefixes);
    QByteArray urls;
    for (int k = 1; k <= Sites; ++k)
        list += SiteName(k) + "\n";
    QByteArray sampled;
    int line = 0;
    for (const auto& [name, prefix] : prefixes) {
        for (int k = 1; k <= Sites; ++k, ++line) {
            urls += prefix + SiteName(k) + "\n";
            if (line % SampleEvery == 0)
                sampled += prefix + SiteName(k) + "\n";
        }
    }
    const QString listPath = folder.filePath(QStringLiteral("internet.ini"));
    const QString urlPath = folder.filePath(QStringLiteral("urls.txt"));
    const QString samplePath = folder.filePath(QStringLiteral("urls-sampled.txt"));
    if (!WriteFile(listPath, list) || !WriteFile(urlPath, urls)
        || !WriteFile(samplePath, sampled)) {
        std::fprintf(stderr, "bench_internet: cannot write the list\n");
        return 1;
    }

    const auto reset = [&] {
        for (auto& engine : engines)
            engine->Reset();
    };
    const QString curl = QStringLiteral("curl -s -o /dev/null --connect-timeout %1 --max-time %2")
                             .arg(ConnectBoundSeconds)
                             .arg(ExchangeBoundSeconds);
    std::printf("internet: %zu engines x %d sites, answers after %d ms, one 429 with "
                "Retry-After: %d, one engine never answers (connect bound %d s)\n",
        prefixes.size(), Sites, DelayMs, RetryAfterSeconds, ConnectBoundSeconds);
    std::fflush(stdout);

    // The batch run counts the dead engine's pairs as not sent, and so ends with 1.
    reset();
    const double ours = RunSeconds(
        QStringLiteral(SITEHERD_PROGRAM), { QStringLiteral("--batch"), listPath }, false);
    std::printf("batch_s=%.1f\n", ours);
    std::fflush(stdout);
    reset();
    const double parallel = RunSeconds(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("xargs -P 5 -n 1 %1 < '%2'").arg(curl, urlPath) },
        false);
    std::printf("xargs_curl_s=%.1f\n", parallel);
    std::fflush(stdout);
    reset();
    const double sample = RunSeconds(QStringLiteral("sh"),
        { QStringLiteral("-c"),
            QStringLiteral("while read -r url; do %1 \"$url\"; done < '%2'")
                .arg(curl, samplePath) },
        false);
    const double sequential = sample * SampleEvery;
    std::printf("curl_loop_s=%.1f (%.1f for every %dth URL)\n", sequential, sample, SampleEvery);

    if (ours <= 0 || parallel <= 0 || sequential <= 0)
        return 1;
    ratio = parallel / ours;
    std::printf("internet_ratio_vs_curl_loop=%.2f\n", sequential / ours);
    std::printf("internet_ratio_vs_xargs=%.2f\n", ratio);
    std::fflush(stdout);
    return 0;
}

// A run as the internet's engines answer: most answers come quickly, a few take long, and each
// engine has its slow ones at other sites. The program's wall time against one engine's alone,
// which is the most that working on the engines side by side can save, and against one curl loop
// per engine side by side.
int TailRun(const QTemporaryDir& folder, double& idealRatio, double& xargsRatio)
{
    // Over HTTPS, as the engines of the internet answer, trusted as TlsRun trusts nginx; curl
    // trusts the system's store, or the file that CURL_CA_BUNDLE names.
    const TTestCertificates certificates;
    if (!certificates.IsReady()) {
        std::fprintf(stderr, "bench_internet: %s\n", qPrintable(certificates.ErrorText()));
        return 1;
    }
    const bool systemStore = qEnvironmentVariableIsSet("SITEHERD_SYSTEM_TEST_CA");
    std::optional<TTrustTestAuthority> trust;
    std::optional<TScopedEnvironment> curlTrust;
    if (!systemStore) {
        trust.emplace(certificates);
        curlTrust.emplace(std::vector<std::pair<const char*, QByteArray>> {
            { "CURL_CA_BUNDLE", QFile::encodeName(certificates.AuthorityFile()) } });
    }
    const QSslConfiguration tls = certificates.Server(TTestCertificates::TKind::Good);
    std::vector<std::unique_ptr<TDelayedEngine>> engines;
    for (int n = 0; n < TailEngines; ++n) {
        engines.push_back(std::make_unique<TDelayedEngine>(
            [n](int site) {
                return site % TailEvery == (n + 1) % TailEvery ? TailSlowMs : TailFastMs;
            },
            false, tls));
    }
    std::vector<std::pair<QByteArray, QByteArray>> prefixes;
    for (size_t n = 0; n < engines.size(); ++n) {
        prefixes.emplace_back("Engine " + QByteArray::number(n + 1),
            "https://127.0.0.1:" + QByteArray::number(engines[n]->Port()) + "/add?url=");
    }
    QByteArray sites;
    for (int k = 1; k <= TailSites; ++k)
        sites += SiteName(k) + "\n";
    const QString listPath = folder.filePath(QStringLiteral("tail.ini"));
    const QString alonePath = folder.filePath(QStringLiteral("tail-alone.ini"));
    bool written = WriteFile(listPath, Sections(prefixes) + sites)
        && WriteFile(alonePath, Sections({ prefixes.front() }) + sites);
    // One file of URLs per engine, each for a loop of its own.
    QByteArray loops;
    for (size_t n = 0; n < prefixes.size(); ++n) {
        QByteArray urls;
        for (int k = 1; k <= TailSites; ++k)
            urls += prefixes[n].second + SiteName(k) + "\n";
        const QString path = folder.filePath(QStringLiteral("tail-urls-%1.txt").arg(n + 1));
        written = written && WriteFile(path, urls);
        loops += QFile::encodeName(path) + "\n";
    }
    const QString loopsPath = folder.filePath(QStringLiteral("tail-loops.txt"));
    if (!written || !WriteFile(loopsPath, loops)) {
        std::fprintf(stderr, "bench_internet: cannot write the lists\n");
        return 1;
    }
    std::printf("tail: %d engines x %d sites over HTTPS, answers after %d ms, every %dth site of "
                "each engine (another for each) after %d ms, trust from %s\n",
        TailEngines, TailSites, TailFastMs, TailEvery, TailSlowMs,
        systemStore ? "the system's store" : "SSL_CERT_FILE and CURL_CA_BUNDLE");
    std::fflush(stdout);

    const QString program = QStringLiteral(SITEHERD_PROGRAM);
    const double alone = RunSeconds(program, { QStringLiteral("--batch"), alonePath });
    std::printf("tail_alone_s=%.2f (one engine)\n", alone);
    std::fflush(stdout);
    const double ours = RunSeconds(program, { QStringLiteral("--batch"), listPath });
    std::printf("tail_batch_s=%.2f\n", ours);
    std::fflush(stdout);
    const QString curl = QStringLiteral("curl -s -o /dev/null --connect-timeout %1 --max-time %2")
                             .arg(ConnectBoundSeconds)
                             .arg(ExchangeBoundSeconds);
    const double parallel = RunSeconds(QStringLiteral("sh"),
        { QStringLiteral("-c"),
            QStringLiteral("xargs -P %1 -n 1 sh -c 'while read -r url; do %2 \"$url\"; done < "
                           "\"$1\"' sh < '%3'")
                .arg(TailEngines)
                .arg(curl, loopsPath) });
    std::printf("tail_xargs_curl_s=%.2f\n", parallel);
    if (alone <= 0 || ours <= 0 || parallel <= 0)
        return 1;
    idealRatio = alone / ours;
    xargsRatio = parallel / ours;
    std::printf("tail_ratio_vs_ideal=%.2f\n", idealRatio);
    std::printf("tail_ratio_vs_xargs=%.2f\n", xargsRatio);
    std::fflush(stdout);
    return 0;
}

// Submissions per second over TLS against ab on the same nginx: rounds that take turns, each
// giving a ratio of its own, and the median of them.
std::optional<double> TlsRatio(
    const TNginx& nginx, const QString& listPath, const char* name, const char* trustedBy)
{
    std::vector<double> ratios;
    double ab = 0, ours = 0;
    for (int round = 0; round < TlsRounds; ++round) {
        const auto abRound
            = [&] { return AbSeconds("https://" + nginx.Url("/ok"), TlsSubmissions); };
        const auto oursRound = [&] {
            return RunSeconds(
                QStringLiteral(SITEHERD_PROGRAM), { QStringLiteral("--batch"), listPath });
        };
        // Who goes first changes from round to round, so that a drift of the machine's load
        // favours neither.
        double abSeconds = 0, oursSeconds = 0;
        if (round % 2 == 0) {
            abSeconds = abRound();
            oursSeconds = oursRound();
        } else {
            oursSeconds = oursRound();
            abSeconds = abRound();
        }
        if (abSeconds <= 0 || oursSeconds <= 0)
            return std::nullopt;
        ab += abSeconds;
        ours += oursSeconds;
        ratios.push_back(abSeconds / oursSeconds);
    }
    const double ratio = Median(ratios);
    std::printf("%s: %d submissions in each of %d rounds, trust from %s\n", name, TlsSubmissions,
        TlsRounds, trustedBy);
    std::printf("%s_ab_rate=%.0f req/s\n", name, TlsSubmissions * TlsRounds / ab);
    std::printf("%s_batch_rate=%.0f req/s, process start included\n", name,
        TlsSubmissions * TlsRounds / ours);
    std::printf("%s_ratio_per_round=", name);
    for (size_t i = 0; i < ratios.size(); ++i)
        std::printf("%s%.2f", i ? " " : "", ratios[i]);
    std::printf("\n%s_ratio_vs_ab=%.2f\n", name, ratio);
    std::fflush(stdout);
    return ratio;
}

// Over TLS as users trust engines: through the system's store where the script put the test
// authority there (tools/bench), and through SSL_CERT_FILE, as a user names a private authority.
int TlsRun(const QTemporaryDir& folder, double& systemRatio, double& fileRatio)
{
    const TTestCertificates certificates;
    if (!certificates.IsReady()) {
        std::fprintf(stderr, "bench_internet: %s\n", qPrintable(certificates.ErrorText()));
        return 1;
    }
    using TKind = TTestCertificates::TKind;
    TNginx nginx(TNginxTls {
        certificates.ServerCertificateFile(TKind::Good), certificates.ServerKeyFile(TKind::Good) });
    if (!nginx.IsRunning()) {
        std::fprintf(stderr, "bench_internet: %s\n", qPrintable(nginx.ErrorText()));
        return 1;
    }
    QByteArray list = Sections({ { "TLS", "https://" + nginx.Url("/ok?url=") } });
    for (int k = 1; k <= TlsSubmissions; ++k)
        list += SiteName(k) + "\n";
    const QString listPath = folder.filePath(QStringLiteral("tls.ini"));
    if (!WriteFile(listPath, list))
        return 1;

    // Without the system's store at hand (not root), both figures trust through SSL_CERT_FILE.
    const bool systemStore = qEnvironmentVariableIsSet("SITEHERD_SYSTEM_TEST_CA");
    std::optional<double> system;
    {
        std::optional<TTrustTestAuthority> trust;
        if (!systemStore)
            trust.emplace(certificates);
        system = TlsRatio(nginx, listPath, "tls",
            systemStore ? "the system's store" : "SSL_CERT_FILE (no system store here)");
    }
    std::optional<double> file;
    {
        const TTrustTestAuthority trust(certificates);
        file = TlsRatio(nginx, listPath, "tls_file", "SSL_CERT_FILE");
    }
    const QList<bool> resumed = nginx.SessionsResumed();
    std::printf("tls_connections_resumed=%lld of %lld, ours and ab's\n",
        qlonglong(resumed.count(true)), qlonglong(resumed.size()));
    std::fflush(stdout);
    if (!system || !file)
        return 1;
    systemRatio = *system;
    fileRatio = *file;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_internet: no temporary folder\n");
        return 1;
    }
    // One part alone with -tls, -tail or -internet; every part without.
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (!only.isEmpty() && only != "-tls" && only != "-tail" && only != "-internet") {
        std::fprintf(stderr, "usage: bench_internet [-tls | -tail | -internet]\n");
        return 2;
    }
    const auto runs = [&only](const char* part) { return only.isEmpty() || only == part; };

    bool held = true;
    if (runs("-tls")) {
        double system = 0, file = 0;
        held = TlsRun(folder, system, file) == 0 && system >= 0.8 && file >= 0.8 && held;
    }
    if (runs("-tail")) {
        double ideal = 0, xargs = 0;
        held = TailRun(folder, ideal, xargs) == 0 && ideal >= 0.9 && xargs >= 1.2 && held;
    }
    if (runs("-internet")) {
        double internet = 0;
        held = InternetRun(folder, internet) == 0 && internet >= 1.5 && held;
    }
    std::printf("verdict: %s (tls_ratio_vs_ab and tls_file_ratio_vs_ab at least 0.8, "
                "tail_ratio_vs_ideal at least 0.9, tail_ratio_vs_xargs at least 1.2, "
                "internet_ratio_vs_xargs at least 1.5)\n",
        held ? "holds" : "FAILS");
    return held ? 0 : 1;
}
