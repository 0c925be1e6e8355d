/*
 * Builds an FTP URL whose shape decides what libcurl checks, runs it without a body transfer and
 * turns the outcome into a Portuguese reason. Both public functions go through probe and differ
 * only in the isFile flag, which shapes the URL and later picks the wording for a path that is
 * missing. A failure is explained by FtpTls first, and by describe only when FtpTls has nothing to
 * say.
 */
#include "FtpProbe.h"

#include "CurlEasy.h"
#include "FtpAddress.h"
#include "FtpTls.h"

#include <QStringList>

#include <curl/curl.h>

namespace {

// Each segment escaped on its own. A folder's ends with "/" so that libcurl enters it and asks for no
// file; a file's asks for its size.
QByteArray pathUrl(const CurlEasy &curl, const FtpAddress &address, const QString &path, bool isFile)
{
    // Empty segments are dropped, so an empty path leaves the authority and "/", the folder the
    // login starts in. "sub/a.zip" ends as "/sub/a.zip" for a file and "/sub/a.zip/" for a folder.
    QByteArray url = QByteArrayLiteral("ftp://") + address.authority() + '/';
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i)
        url += curl.escape(segments.at(i).toUtf8()) + (isFile && i == segments.size() - 1 ? "" : "/");
    return url;
}

QString describe(CURLcode code, const FtpEndpoint &where, const QString &path, bool isFile,
                 const char *detail)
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
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        if (isFile)
            return QStringLiteral("o login funciona, mas o arquivo %1 não está na pasta em que ele entra")
                .arg(path);
        return QStringLiteral("o login funciona, mas a pasta %1 não existe no servidor FTP ou não pode ser "
                              "aberta")
            .arg(path.isEmpty() ? QStringLiteral("inicial") : path);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("tempo esgotado aguardando o servidor FTP %1").arg(where.address);
    default:
        // The error buffer stays empty when libcurl has no detail to add; the general text for the
        // code then stands in.
        return QStringLiteral("falha no servidor FTP %1: %2")
            .arg(where.address, QString::fromUtf8(*detail ? detail : curl_easy_strerror(code)));
    }
}

// FtpTls says a sentence for the shell's dialogs; here it is one clause of the check's line.
QString asClause(QString sentence)
{
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    // Keeps at(0) off an empty string, such as what the chop leaves of ".".
    if (!sentence.isEmpty())
        sentence[0] = sentence.at(0).toLower();
    return sentence;
}

FtpResult probe(const FtpEndpoint &where, const QString &path, bool isFile, const FtpSettings &settings)
{
    const FtpAddress address = FtpAddress::parse(where.address);
    if (!address.isValid())
        return {false, QStringLiteral("endereço do servidor FTP inválido: \"%1\"").arg(where.address)};
    const CurlEasy curl;
    if (!curl.isValid())
        return {false, QStringLiteral("não foi possível iniciar a biblioteca libcurl")};
    const QByteArray url = pathUrl(curl, address, path, isFile);
    const QByteArray login = where.login.toUtf8();
    const QByteArray password = where.password.toUtf8();
    // libcurl keeps this buffer's address, not a copy, so it must still exist when perform writes
    // to it and describe reads it.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool ok = true;
    // The first failure latches: ok stays false and later options are not sent, so one test after
    // the last call covers them all. curl_easy_setopt is variadic, hence 1L and the long casts: a
    // plain int would be read as a long.
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(curl.handle(), option, value) == CURLE_OK;
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_PROTOCOLS_STR, "ftp");
    set(CURLOPT_USERNAME, login.constData());
    set(CURLOPT_PASSWORD, password.constData());
    set(CURLOPT_NOBODY, 1L); // log in, enter the folder, ask a file's size; no listing, no transfer
    set(CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSec));
    set(CURLOPT_SERVER_RESPONSE_TIMEOUT, long(settings.responseTimeoutSec));
    FtpTls tls(settings);
    if (!ok || !tls.configure(curl.handle()))
        return {false, QStringLiteral("não foi possível configurar a biblioteca libcurl")};
    const CURLcode code = curl_easy_perform(curl.handle());
    if (code == CURLE_OK)
        return {true, {}};
    // Must come before describe: a refused login can mean that the server wants TLS, and describe
    // would blame the password.
    const QString tlsReason = tls.describe(code, curl.handle(), where.address, address.host());
    if (!tlsReason.isEmpty())
        return {false, asClause(tlsReason)};
    return {false, describe(code, where, path, isFile, errorBuffer)};
}

} // namespace

namespace FtpProbe {

FtpResult login(const FtpEndpoint &where, const QString &folder, const FtpSettings &settings)
{
    return probe(where, folder, false, settings);
}

FtpResult find(const FtpEndpoint &where, const QString &file, const FtpSettings &settings)
{
    return probe(where, file, true, settings);
}

} // namespace FtpProbe
