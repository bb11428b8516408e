/*
 * Answers IndexNow requests from scripts and turns their raw bytes back into fields a test can
 * check. The constructor gives m_peer a chooser that parses a request with Read and looks its host
 * up in m_hostScripts, with m_others as the fallback. Posts runs the same parser over the bytes
 * m_peer kept, so both see a request alike.
 */
#include "IndexNowEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TIndexNowEngine::TIndexNowEngine()
    : m_others(Status(200, "OK"))
{
    // The maps are consulted when a request arrives, so a script set after Listen still applies to
    // later requests.
    m_peer.AnswerBy([this](const QByteArray& request) {
        const TPost post = Read(request);
        return std::optional<TPeerScript>(m_hostScripts.value(post.Host, m_others));
    });
}

bool TIndexNowEngine::Listen()
{
    return m_peer.Listen();
}

bool TIndexNowEngine::ListenTls(const QSslConfiguration& configuration)
{
    return m_peer.ListenTls(configuration);
}

void TIndexNowEngine::AnswerHost(const QString& host, const TPeerScript& script)
{
    // A second script for the same host replaces the first; names must match exactly, case
    // included.
    m_hostScripts.insert(host, script);
}

std::vector<TIndexNowEngine::TPost> TIndexNowEngine::Posts() const
{
    std::vector<TPost> posts;
    // One entry per connection, even one that has sent nothing: its fields stay empty and
    // ContentLength stays -1.
    for (int i = 0; i < m_peer.Connections(); ++i)
        posts.push_back(Read(m_peer.Received(i)));
    return posts;
}

TPeerScript TIndexNowEngine::Status(
    int status, const QByteArray& reasonPhrase, const QList<QByteArray>& headerLines)
{
    QList<QByteArray> lines = headerLines;
    lines << "Content-Length: 0";
    return TPeerScript()
        .Send(TScriptedPeer::Reply(
            "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase, lines))
        .Close();
}

TIndexNowEngine::TPost TIndexNowEngine::Read(const QByteArray& request)
{
    TPost post;
    qsizetype headerEnd = request.indexOf("\r\n\r\n");
    // Without an empty line everything counts as header and the body is empty.
    const qsizetype bodyBegin = headerEnd < 0 ? request.size() : headerEnd + 4;
    if (headerEnd < 0)
        headerEnd = request.size();
    const QList<QByteArray> lines = request.first(headerEnd).split('\n');
    // value() yields an empty field where a malformed request line has too few words.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    post.Method = requestLine.value(0);
    post.Path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].first(colon).trimmed().toLower();
        const QByteArray value = lines[i].sliced(colon + 1).trimmed();
        if (name == "content-type")
            post.ContentType = value;
        else if (name == "content-length")
            post.ContentLength = value.toLongLong();
    }
    const TPost body = ReadBody(request.sliced(bodyBegin));
    post.Body = body.Body;
    post.IsJson = body.IsJson;
    post.Keys = body.Keys;
    post.Host = body.Host;
    post.Key = body.Key;
    post.KeyLocation = body.KeyLocation;
    post.Urls = body.Urls;
    return post;
}

TIndexNowEngine::TPost TIndexNowEngine::ReadBody(const QByteArray& body)
{
    TPost post;
    post.Body = body;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A JSON array parses without error but is still not an object.
    post.IsJson = error.error == QJsonParseError::NoError && document.isObject();
    const QJsonObject object = document.object();
    post.Keys = object.keys();
    post.Host = object.value(QStringLiteral("host")).toString();
    post.Key = object.value(QStringLiteral("key")).toString();
    // Tells an absent member from one that is empty or not a string, which gives an empty
    // KeyLocation.
    if (object.contains(QStringLiteral("keyLocation")))
        post.KeyLocation = object.value(QStringLiteral("keyLocation")).toString();
    for (const QJsonValue& url : object.value(QStringLiteral("urlList")).toArray())
        post.Urls << url.toString();
    return post;
}
