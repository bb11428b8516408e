// A run as the internet has its engines, and HTTPS as public engines speak it.
//
// 1. Five engines, two hundred sites: three engines answer after a round trip's delay, one does
//    the same but first answers 429 with Retry-After: 2, and one never answers (its connections
//    are never accepted, as behind a firewall that drops them). The wall time of `siteherd
//    --batch` over the thousand pairs against the same URLs sent by curl, once in a sequential
//    loop and once by `xargs -P 5`, each curl bounded as the program bounds a connection.
// 2. Submissions per second against nginx over TLS: `siteherd --batch` on one engine against ab
//    over TLS on the same nginx, taking turns in rounds. Where the script runs it with a test
//    authority in the system's certificate store (tools/bench), the program trusts nginx as a
//    user's machine trusts a public engine; elsewhere SSL_CERT_FILE names the authority.
//
// The peers of part 1 answer from this process's message loop while the programs run.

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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Sites = 200;
constexpr int DelayMs = 40;
constexpr int RetryAfterSeconds = 2;
// The program's connect bound, given to curl as well: a dead engine costs each the same per try.
constexpr int ConnectBoundSeconds = HttpBounds::DefaultTimeOutMs / 1000;
constexpr int ExchangeBoundSeconds = HttpBounds::ExchangeMs / 1000;
constexpr int TlsSubmissions = 1000;
constexpr int TlsRounds = 3;

// An engine on loopback that answers each request after a fixed delay, as one a round trip away
// does; optionally the first request after Reset() gets 429 with Retry-After.
class TDelayedEngine final : public QObject {
public:
    explicit TDelayedEngine(bool busyOnce)
        : m_busyOnce(busyOnce)
    {
        m_server.setMaxPendingConnections(64);
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                Serve(socket);
        });
    }

    quint16 Port() const { return m_server.serverPort(); }
    void Reset() { m_busySent = false; }

private:
    void Serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n"))
                return;
            // One answer per connection: whatever follows the request is not read.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            const bool busy = m_busyOnce && !m_busySent;
            m_busySent = m_busySent || busy;
            QTimer::singleShot(DelayMs, socket, [socket, busy] {
                socket->write(busy ? "HTTP/1.1 429 Too Many Requests\r\nRetry-After: "
                            + QByteArray::number(RetryAfterSeconds)
                            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                   : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                                "Content-Length: 7\r\nConnection: close\r\n\r\n"
                                                "Danke.\n"));
                socket->disconnectFromHost();
            });
        });
    }

    QTcpServer m_server;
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
        engines.push_back(std::make_unique<TDelayedEngine>(n == 3));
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
    for (const auto& [name, prefix] : prefixes) {
        for (int k = 1; k <= Sites; ++k)
            urls += prefix + SiteName(k) + "\n";
    }
    const QString listPath = folder.filePath(QStringLiteral("internet.ini"));
    const QString urlPath = folder.filePath(QStringLiteral("urls.txt"));
    if (!WriteFile(listPath, list) || !WriteFile(urlPath, urls)) {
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
    const double sequential = RunSeconds(QStringLiteral("sh"),
        { QStringLiteral("-c"),
            QStringLiteral("while read -r url; do %1 \"$url\"; done < '%2'").arg(curl, urlPath) },
        false);
    std::printf("curl_loop_s=%.1f\n", sequential);

    if (ours <= 0 || parallel <= 0 || sequential <= 0)
        return 1;
    ratio = parallel / ours;
    std::printf("internet_ratio_vs_curl_loop=%.2f\n", sequential / ours);
    std::printf("internet_ratio_vs_xargs=%.2f\n", ratio);
    std::fflush(stdout);
    return 0;
}

int TlsRun(const QTemporaryDir& folder, double& ratio)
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
    const bool systemStore = qEnvironmentVariableIsSet("SITEHERD_SYSTEM_TEST_CA");
    std::optional<TTrustTestAuthority> trust;
    if (!systemStore)
        trust.emplace(certificates);

    QByteArray list = Sections({ { "TLS", "https://" + nginx.Url("/ok?url=") } });
    for (int k = 1; k <= TlsSubmissions; ++k)
        list += SiteName(k) + "\n";
    const QString listPath = folder.filePath(QStringLiteral("tls.ini"));
    if (!WriteFile(listPath, list))
        return 1;

    double ab = 0, ours = 0;
    for (int round = 0; round < TlsRounds; ++round) {
        const double abRound = AbSeconds("https://" + nginx.Url("/ok"), TlsSubmissions);
        const double oursRound
            = RunSeconds(QStringLiteral(SITEHERD_PROGRAM), { QStringLiteral("--batch"), listPath });
        if (abRound <= 0 || oursRound <= 0)
            return 1;
        ab += abRound;
        ours += oursRound;
    }
    const QList<bool> resumed = nginx.SessionsResumed();
    std::printf("tls: %d submissions each, in %d rounds, nginx on 127.0.0.1:%u, trust from %s\n",
        TlsSubmissions * TlsRounds, TlsRounds, nginx.Port(),
        systemStore ? "the system's store" : "SSL_CERT_FILE");
    std::printf("tls_ab_rate=%.0f req/s\n", TlsSubmissions * TlsRounds / ab);
    std::printf(
        "tls_batch_rate=%.0f req/s, process start included\n", TlsSubmissions * TlsRounds / ours);
    std::printf("tls_connections_resumed=%lld of %lld, ours and ab's\n",
        qlonglong(resumed.count(true)), qlonglong(resumed.size()));
    ratio = ab / ours;
    std::printf("tls_ratio_vs_ab=%.2f\n", ratio);
    std::fflush(stdout);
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
    // Only the TLS figures with -tls: the internet run takes some twenty minutes, most of them
    // the sequential loop waiting for the engine that never answers.
    const bool tlsOnly = argc > 1 && QByteArray(argv[1]) == "-tls";

    double tlsRatio = 0, internetRatio = 0;
    const int tls = TlsRun(folder, tlsRatio);
    const int internet = tlsOnly ? 0 : InternetRun(folder, internetRatio);
    const bool held
        = tls == 0 && internet == 0 && tlsRatio >= 0.8 && (tlsOnly || internetRatio >= 1.5);
    std::printf("verdict: %s (internet_ratio_vs_xargs at least 1.5, tls_ratio_vs_ab at least "
                "0.8)\n",
        held ? "holds" : "FAILS");
    return held ? 0 : 1;
}
