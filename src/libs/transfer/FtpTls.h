#pragma once

#include "FtpSettings.h"

#include <QByteArray>
#include <QString>

using CURL = void;

// The TLS of one FTP transfer: whom it trusts (the system's authorities, [Ftp] CaFile, or the one
// certificate [Ftp] Fingerprint pins) and, when the transfer failed, whether TLS was why.
// libcurl pins public keys only, so a pinned certificate is checked in OpenSSL's verification step:
// the server's own certificate must have that SHA-256, before the login is sent.
class FtpTls
{
public:
    explicit FtpTls(const FtpSettings &settings);
    FtpTls(const FtpTls &) = delete;
    FtpTls &operator=(const FtpTls &) = delete;

    // Sets the TLS options on curl (and a hook that keeps the server's last reply); false when one
    // cannot be set.
    bool configure(CURL *curl);

    // The reason for the user when code is a TLS failure or a login refused for want of TLS; empty
    // otherwise. address is as the connect string gave it, host its name or address alone.
    QString describe(int code, CURL *curl, const QString &address, const QString &host) const;

private:
    static int verifyPinned(void *store, void *self);
    static int onSslContext(CURL *curl, void *sslContext, void *self);
    static size_t onReply(char *data, size_t size, size_t count, void *self);
    QString certificateProblem(long verifyResult) const;

    const FtpSettings &m_settings;
    QByteArray m_pin; // the fingerprint's bytes
    QString m_seen;   // the SHA-256 of the certificate the server showed, when refused by the pin
    bool m_pinRefused = false;
    QByteArray m_lastReply;
};
