/*
 * Sets the trust before it makes nginx, and makes neither when the certificates are not ready; the
 * error text then comes from them.
 */
#include "TrustedNginx.h"

TTrustedNginx::TTrustedNginx()
{
    if (!m_certificates.IsReady())
        return;
    m_trust.emplace(m_certificates);
    using TKind = TTestCertificates::TKind;
    m_nginx.emplace(TNginxTls { m_certificates.ServerCertificateFile(TKind::Good),
        m_certificates.ServerKeyFile(TKind::Good) });
}

QString TTrustedNginx::ErrorText() const
{
    if (!m_certificates.IsReady())
        return m_certificates.ErrorText();
    return m_nginx ? m_nginx->ErrorText() : QString();
}
