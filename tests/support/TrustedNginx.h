#pragma once

#include "Nginx.h"
#include "TestCertificates.h"

#include <QString>

#include <optional>

// An HTTPS nginx on loopback whose certificate the program trusts as a user trusts a private
// authority (SSL_CERT_FILE names it, for this process and the programs it starts): the web server
// of the hosts whose pages are announced, holding their IndexNow key files (PutFile per host).
class TTrustedNginx final {
public:
    TTrustedNginx();
    TTrustedNginx(const TTrustedNginx&) = delete;
    TTrustedNginx& operator=(const TTrustedNginx&) = delete;

    bool IsReady() const { return m_nginx && m_nginx->IsRunning(); }
    QString ErrorText() const;
    TNginx& Nginx() { return *m_nginx; }
    // For peers beside it that present a certificate of the same authority.
    const TTestCertificates& Certificates() const { return m_certificates; }

private:
    TTestCertificates m_certificates;
    std::optional<TTrustTestAuthority> m_trust;
    std::optional<TNginx> m_nginx;
};
