#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

// A throw-away certificate authority and server certificates signed by it, made with openssl into
// a temporary folder that goes when this object goes. Where a test runs with such an authority
// already put into the system's store (tests/support/in-system-trust.sh), the variable
// SITEHERD_SYSTEM_TEST_CA names that folder, and it is taken instead.
class TTestCertificates final {
public:
    enum class TKind { Good, Expired, WrongName };

    TTestCertificates();
    // An authority of that name, made afresh also where SITEHERD_SYSTEM_TEST_CA names one: a
    // second authority beside the first, which a check by name cannot take for it.
    explicit TTestCertificates(const QString& authorityName);

    bool IsReady() const { return m_ready; }
    QString ErrorText() const { return m_error; }

    // The folder that holds the authority (ca.pem) and nothing else a client could trust.
    QString AuthorityFolder() const;
    // The authority's certificate, a PEM file.
    QString AuthorityFile() const;
    // A server configuration presenting the certificate of the given kind.
    QSslConfiguration Server(TKind kind) const;
    // The PEM files of the certificate of the given kind and of its key, for servers of other
    // makers.
    QString ServerCertificateFile(TKind kind) const;
    QString ServerKeyFile(TKind kind) const;

private:
    void Make(const QString& authorityName);

    std::optional<QTemporaryDir> m_made;
    QString m_path;
    bool m_ready = false;
    QString m_error;
};

// Environment variables set (or, given an empty value, removed) for the life of this object, and
// put back as they were afterwards.
class TScopedEnvironment final {
public:
    explicit TScopedEnvironment(const std::vector<std::pair<const char*, QByteArray>>& values);
    ~TScopedEnvironment();
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_before;
};

// The client trusts the test authority the way a user trusts a private one: SSL_CERT_FILE names
// it, beside the system's authorities.
class TTrustTestAuthority final {
public:
    explicit TTrustTestAuthority(const TTestCertificates& certificates);

private:
    TScopedEnvironment m_environment;
};
