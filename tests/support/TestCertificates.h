#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

// A throw-away certificate authority and server certificates signed by it, made with openssl into
// a temporary directory that goes when this object goes.
class TTestCertificates final {
public:
    enum class TKind { Good, Expired, WrongName };

    TTestCertificates();

    bool IsReady() const { return m_ready; }
    QString ErrorText() const { return m_error; }

    // The authority, to be trusted by the client under test.
    QList<QSslCertificate> Authority() const;
    // A server configuration presenting the certificate of the given kind.
    QSslConfiguration Server(TKind kind) const;

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
    QString m_error;
};
