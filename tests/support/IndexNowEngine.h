#pragma once

#include "ScriptedPeer.h"

#include <QByteArray>
#include <QHash>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A scripted IndexNow engine on 127.0.0.1, over TLS or plain TCP, for tests and benchmarks. It
// reads each request whole, its body by its Content-Length, answers by the script given for the
// host its POST's JSON names (or by the script for every other request), and tells what each
// request carried as an engine reads it: with a JSON parser.
class TIndexNowEngine final {
public:
    // One request as the engine read it.
    struct TPost {
        QByteArray Method; // "POST"
        QByteArray Path;   // "/indexnow"
        QByteArray ContentType;
        qint64 ContentLength = -1; // -1: no Content-Length line
        QByteArray Body;
        bool IsJson = false; // the body is a JSON object
        QStringList Keys;    // the names of its members, sorted
        QString Host;
        QString Key;
        std::optional<QString> KeyLocation; // none when the body has no "keyLocation"
        QStringList Urls;
    };

    TIndexNowEngine();

    bool Listen();
    bool ListenTls(const QSslConfiguration& configuration);
    quint16 Port() const { return m_peer.Port(); }
    // "127.0.0.1:<port>" followed by path; the caller puts the scheme before it.
    QByteArray Url(const QByteArray& path = "/indexnow") const { return m_peer.Url(path); }

    // The script for every request whose host has none of its own; at first an answer 200.
    void Answer(const TPeerScript& script) { m_others = script; }
    // The script for every POST whose JSON names host.
    void AnswerHost(const QString& host, const TPeerScript& script);

    int Connections() const { return m_peer.Connections(); }
    // Every request so far, in the order the connections came.
    std::vector<TPost> Posts() const;
    TScriptedPeer& Peer() { return m_peer; }

    // An answer with a status line, header lines and an empty body, and the connection's end.
    static TPeerScript Status(
        int status, const QByteArray& reasonPhrase, const QList<QByteArray>& headerLines = {});
    // One request's bytes as the engine reads them.
    static TPost Read(const QByteArray& request);
    // What a POST's body carries as the engine reads it: Body and the JSON's members.
    static TPost ReadBody(const QByteArray& body);

private:
    TScriptedPeer m_peer;
    TPeerScript m_others;
    QHash<QString, TPeerScript> m_hostScripts;
};
