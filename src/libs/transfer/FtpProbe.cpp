#include "FtpProbe.h"

#include "CurlEasy.h"
#include "FtpAddress.h"

#include <QStringList>

#include <curl/curl.h>

namespace {

// Each segment escaped on its own, ending with "/" so that libcurl enters the folder and asks for no
// file.
QByteArray folderUrl(const CurlEasy &curl, const FtpAddress &address, const QString &folder)
{
    QByteArray url = QByteArrayLiteral("ftp://") + address.authority() + '/';
    for (const QString &segment : folder.split(u'/', Qt::SkipEmptyParts))
        url += curl.escape(segment.toUtf8()) + '/';
    return url;
}

QString describe(CURLcode code, const FtpEndpoint &where, const QString &folder, const char *detail)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("servidor FTP não encontrado: %1").arg(where.address);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("não foi possível conectar ao servidor FTP %1 (ele está no ar nessa porta?)")
            .arg(where.address);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("o servidor FTP %1 recusou o login %2 com a senha dada")
            .arg(where.address, where.login);
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("o login funciona, mas a pasta %1 não existe no servidor FTP ou não pode ser "
                              "aberta")
            .arg(folder.isEmpty() ? QStringLiteral("inicial") : folder);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("tempo esgotado aguardando o servidor FTP %1").arg(where.address);
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("o servidor FTP %1 não aceita TLS").arg(where.address);
    default:
        return QStringLiteral("falha no servidor FTP %1: %2")
            .arg(where.address, QString::fromUtf8(*detail ? detail : curl_easy_strerror(code)));
    }
}

} // namespace

namespace FtpProbe {

FtpResult login(const FtpEndpoint &where, const QString &folder, const FtpSettings &settings)
{
    const FtpAddress address = FtpAddress::parse(where.address);
    if (!address.isValid())
        return {false, QStringLiteral("endereço do servidor FTP inválido: \"%1\"").arg(where.address)};
    const CurlEasy curl;
    if (!curl.isValid())
        return {false, QStringLiteral("não foi possível iniciar a biblioteca libcurl")};
    const QByteArray url = folderUrl(curl, address, folder);
    const QByteArray login = where.login.toUtf8();
    const QByteArray password = where.password.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(curl.handle(), option, value) == CURLE_OK;
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_PROTOCOLS_STR, "ftp");
    set(CURLOPT_USERNAME, login.constData());
    set(CURLOPT_PASSWORD, password.constData());
    set(CURLOPT_NOBODY, 1L); // log in and enter the folder; no listing, no transfer
    set(CURLOPT_USE_SSL, settings.requireTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    set(CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSec));
    set(CURLOPT_SERVER_RESPONSE_TIMEOUT, long(settings.responseTimeoutSec));
    if (!ok)
        return {false, QStringLiteral("não foi possível configurar a biblioteca libcurl")};
    const CURLcode code = curl_easy_perform(curl.handle());
    if (code != CURLE_OK)
        return {false, describe(code, where, folder, errorBuffer)};
    return {true, {}};
}

} // namespace FtpProbe
