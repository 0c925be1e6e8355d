#include "FtpDownload.h"

#include "ChunkStage.h"
#include "CurlEasy.h"
#include "EarlyRegister.h"
#include "FtpAddress.h"
#include "FtpTls.h"
#include "Sha256.h"
#include "TransferLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryFile>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

// Why the transfer was ended from our side, when it was.
enum class Abort { None, TooBig, MoreThanAnnounced, TooSlow, Stalled, Deadline, Cancelled };

constexpr qint64 ProgressIntervalMs = 250;
// What libcurl hands over at once, and the chunks the disk and the digest take on their own threads.
constexpr long ReceiveBufferBytes = 512L * 1024;
constexpr qsizetype ChunkBytes = qsizetype{1024} * 1024;
constexpr int ChunksWaiting = 8;

struct Sink
{
    CURL *curl = nullptr;
    QFile *file = nullptr;
    const FtpSettings &settings;
    qint64 written = 0;
    Abort abort = Abort::None;
    qint64 announced = -1; // by the FTP server
    const ArchiveExpectation &expected;
    const TransferControl &control;
    EarlyRegister *early = nullptr;
    Sha256 digest = {};
    // The average-speed window: it starts when the transfer command is about to go out.
    QElapsedTimer clock = {};
    qint64 windowStartMs = 0;
    qint64 windowStartBytes = 0;
    qint64 lastReportMs = -ProgressIntervalMs;
    // What a callback raised; libcurl is C, so it is raised again only once curl_easy_perform returned.
    std::exception_ptr raised = {};
    // Received bytes not yet handed to the stages.
    QByteArray pending = {};
    qint64 landed = 0; // in the file, on the disk stage's thread
    // Last, so that they stop before the file and the digest they use go.
    std::unique_ptr<ChunkStage> disk = {};
    std::unique_ptr<ChunkStage> hashing = {};

    void startStages()
    {
        disk = std::make_unique<ChunkStage>(
            [this](const QByteArray &chunk) {
                if (file->write(chunk) != chunk.size())
                    return false;
                if (!early)
                    return true;
                // Readers of the file go only as far as what reached it.
                if (!file->flush())
                    return false;
                landed += chunk.size();
                early->landed(landed);
                return true;
            },
            ChunksWaiting);
        hashing = std::make_unique<ChunkStage>(
            [this](const QByteArray &chunk) {
                digest.addData(chunk);
                return true;
            },
            ChunksWaiting);
        pending.reserve(ChunkBytes);
    }

    // Hands what was received on; false when the disk refused an earlier chunk.
    bool handPending()
    {
        if (pending.isEmpty())
            return true;
        const auto chunk = std::make_shared<const QByteArray>(std::move(pending));
        pending = QByteArray();
        pending.reserve(ChunkBytes);
        return disk->hand(chunk) && hashing->hand(chunk);
    }

    // Everything received is on disk and in the digest.
    bool finishStages() { return handPending() && disk->finish() && hashing->finish(); }
};

// Runs a callback's body for libcurl: an exception ends the transfer with abortValue instead of crossing
// libcurl's frames.
template <typename Result, typename Body>
Result guarded(Sink &sink, Result abortValue, const Body &body) noexcept
{
    if (sink.raised)
        return abortValue;
    try {
        return body();
    } catch (...) {
        sink.raised = std::current_exception();
        return abortValue;
    }
}

// The size the data may not pass: what the application server announced, else the FTP server.
qint64 sizeLimit(const Sink &sink)
{
    return sink.expected.isAnnounced() ? sink.expected.size : sink.announced;
}

// From the first bytes on: "nothing yet" tells the user nothing the wait's caption does not.
void reportProgress(Sink &sink, qint64 nowMs)
{
    if (!sink.control.progress || sink.written == 0 || nowMs - sink.lastReportMs < ProgressIntervalMs)
        return;
    sink.lastReportMs = nowMs;
    sink.control.progress(sink.written, sizeLimit(sink));
}

size_t receive(Sink *sink, char *data, size_t size, size_t count)
{
    const auto bytes = static_cast<qint64>(size) * static_cast<qint64>(count);
    if (sink->announced < 0) {
        curl_off_t announced = -1;
        curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        sink->announced = qint64(announced);
    }
    if (sink->written + bytes > sink->settings.maxArchiveBytes) {
        sink->abort = Abort::TooBig;
        return 0; // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    if (sizeLimit(*sink) >= 0 && sink->written + bytes > sizeLimit(*sink)) {
        sink->abort = Abort::MoreThanAnnounced;
        return 0;
    }
    sink->pending.append(data, bytes);
    if (sink->pending.size() >= ChunkBytes && !sink->handPending())
        return 0;
    sink->written += bytes;
    return size * count;
}

qint64 deadlineMs(const Sink &sink)
{
    const qint64 floor = std::max(sink.settings.lowSpeedLimitBytes, 1);
    // Capped so that a huge MaxArchiveBytes cannot overflow the sum: 2^40 s is no limit anyway.
    const qint64 seconds = std::min<qint64>(sizeLimit(sink) / floor, qint64(1) << 40);
    return (qint64(sink.settings.lowSpeedTimeSec) + seconds) * 1000;
}

size_t writeData(char *data, size_t size, size_t count, void *userData) noexcept
{
    auto *sink = static_cast<Sink *>(userData);
    return guarded(*sink, size_t(0), [&] { return receive(sink, data, size, count); });
}

// Called by libcurl at least once a second, also while nothing arrives; non-zero ends the transfer.
int watch(Sink *sink, curl_off_t total)
{
    // A cancel also ends a transfer that is still logging in or that receives nothing.
    if (sink->control.isCancelled()) {
        sink->abort = Abort::Cancelled;
        return 1;
    }
    if (!sink->clock.isValid())
        return 0;
    if (total > 0)
        sink->announced = qint64(total);
    const qint64 now = sink->clock.elapsed();
    reportProgress(*sink, now);
    const qint64 windowMs = qint64(sink->settings.lowSpeedTimeSec) * 1000;
    if (now - sink->windowStartMs >= windowMs) {
        const qint64 received = sink->written - sink->windowStartBytes;
        if (received * 1000 < qint64(sink->settings.lowSpeedLimitBytes) * (now - sink->windowStartMs)) {
            sink->abort = received == 0 ? Abort::Stalled : Abort::TooSlow;
            return 1;
        }
        sink->windowStartMs = now;
        sink->windowStartBytes = sink->written;
    }
    if (sizeLimit(*sink) >= 0 && now > deadlineMs(*sink)) {
        sink->abort = Abort::Deadline;
        return 1;
    }
    return 0;
}

int progress(void *userData, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto *sink = static_cast<Sink *>(userData);
    return guarded(*sink, 1, [&] { return watch(sink, total); });
}

// The window starts once the login is done, so a slow login is the connect time-out's to judge.
int onPreTransfer(void *userData, char *, char *, int, int) noexcept
{
    static_cast<Sink *>(userData)->clock.start();
    return CURL_PREREQFUNC_OK;
}

// What the messages name and what the outcome is judged by.
struct Job
{
    const FtpEndpoint &where;
    const FtpAddress &address;
    const QString &remoteFile;
    const QString &localFile;
};

FtpResult failure(const QString &text)
{
    return FtpResult{false, text};
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// Each segment escaped on its own; a leading "/" becomes "%2F" so the path starts at the server's root
// instead of the login folder.
QByteArray urlPath(const CurlEasy &curl, const QString &remoteFile)
{
    QByteArray path = remoteFile.startsWith(u'/') ? QByteArray("/%2F") : QByteArray("/");
    const QStringList segments = remoteFile.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            path += '/';
        path += curl.escape(segments.at(i).toUtf8());
    }
    return path;
}

QString inputProblem(const FtpEndpoint &where, const FtpAddress &address, const QString &remoteFile,
                     const QString &localFile)
{
    if (address.problem() == FtpAddress::Problem::Empty)
        return QStringLiteral("Endereço do servidor FTP não informado.");
    if (!address.isValid())
        return QStringLiteral("Endereço do servidor FTP inválido: %1.").arg(where.address);
    if (hasLineBreak(where.login) || hasLineBreak(where.password))
        return QStringLiteral("Login ou senha do servidor FTP inválidos: contêm quebra de linha.");
    if (remoteFile.isEmpty() || remoteFile.endsWith(u'/') || hasLineBreak(remoteFile))
        return QStringLiteral("Nome de arquivo inválido para o servidor FTP.");
    if (localFile.isEmpty())
        return QStringLiteral("Arquivo local não informado.");
    return {};
}

QString timeoutText(CURL *curl, const Job &job, qint64 received)
{
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (received > 0)
        return QStringLiteral("Tempo esgotado: a transferência do arquivo pelo servidor FTP parou.");
    if (pretransfer > 0)
        return QStringLiteral("Tempo esgotado aguardando resposta do servidor FTP: %1.")
            .arg(job.where.address);
    return QStringLiteral("Tempo esgotado ao conectar ao servidor FTP: %1.").arg(job.where.address);
}

QString describe(CURLcode code, CURL *curl, const Job &job, qint64 received)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Servidor FTP não encontrado: %1.").arg(job.address.host());
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Não foi possível conectar ao servidor FTP: %1.").arg(job.where.address);
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("Login recusado pelo servidor FTP.");
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED: // the folder could not be entered
    case CURLE_FTP_COULDNT_RETR_FILE:
        return QStringLiteral("Arquivo não encontrado no servidor FTP: %1.").arg(job.remoteFile);
    case CURLE_OPERATION_TIMEDOUT:
        return timeoutText(curl, job, received);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_PORT_FAILED:
        return QStringLiteral("Conexão com o servidor FTP perdida durante a transferência.");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("Não foi possível gravar o arquivo local: %1.").arg(job.localFile);
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("O servidor FTP não aceita conexão segura (TLS).");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("Falha na conexão segura (TLS) com o servidor FTP: %1.").arg(job.where.address);
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Endereço do servidor FTP inválido: %1.").arg(job.where.address);
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("Resposta inesperada do servidor FTP: %1.").arg(job.where.address);
    default:
        return QStringLiteral("Falha na transferência por FTP (código %1).").arg(int(code));
    }
}

QString tooBigText(const FtpSettings &settings)
{
    return QStringLiteral("O arquivo do servidor FTP excede o tamanho máximo permitido (%1 bytes).")
        .arg(settings.maxArchiveBytes);
}

QString abortText(const Sink &sink)
{
    switch (sink.abort) {
    case Abort::TooBig:
        return tooBigText(sink.settings);
    case Abort::MoreThanAnnounced:
        return QStringLiteral("O servidor FTP enviou mais dados do que o tamanho anunciado (%1 bytes).")
            .arg(sizeLimit(sink));
    case Abort::TooSlow:
        return QStringLiteral("A transferência pelo servidor FTP ficou lenta demais: menos de %1 bytes por "
                              "segundo durante %2 segundos.")
            .arg(sink.settings.lowSpeedLimitBytes)
            .arg(sink.settings.lowSpeedTimeSec);
    case Abort::Stalled:
        return QStringLiteral("Tempo esgotado: a transferência do arquivo pelo servidor FTP parou.");
    case Abort::Deadline:
        return QStringLiteral(
                   "Tempo esgotado: a transferência de %1 bytes pelo servidor FTP excedeu o prazo de "
                   "%2 segundos.")
            .arg(sizeLimit(sink))
            .arg(deadlineMs(sink) / 1000);
    case Abort::Cancelled:
        return QStringLiteral("Transferência cancelada pelo usuário.");
    case Abort::None:
        break;
    }
    return {};
}

bool configure(CURL *curl, const QByteArray &url, const FtpEndpoint &where, const FtpSettings &settings,
               Sink *sink, char *errorBuffer)
{
    const QByteArray login = where.login.toUtf8();
    const QByteArray password = where.password.toUtf8();
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK;
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_PROTOCOLS_STR, "ftp");
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_USERNAME, login.constData()); // libcurl copies option strings
    set(CURLOPT_PASSWORD, password.constData());
    set(CURLOPT_TRANSFERTEXT, 0L);
    set(CURLOPT_FTP_USE_EPSV, settings.epsv ? 1L : 0L);
    set(CURLOPT_FTP_SKIP_PASV_IP, 1L);
    set(CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSec));
    set(CURLOPT_SERVER_RESPONSE_TIMEOUT, long(settings.responseTimeoutSec));
    // libcurl's own check ends a transfer that stopped; the average-speed floor is progress()'s.
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, long(settings.lowSpeedTimeSec));
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.maxArchiveBytes));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &progress);
    set(CURLOPT_XFERINFODATA, static_cast<void *>(sink));
    set(CURLOPT_PREREQFUNCTION, &onPreTransfer);
    set(CURLOPT_PREREQDATA, static_cast<void *>(sink));
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
    set(CURLOPT_WRITEFUNCTION, &writeData);
    set(CURLOPT_WRITEDATA, static_cast<void *>(sink));
    return ok;
}

struct Tail
{
    QByteArray bytes;
    qint64 wanted = 0; // no more is taken
};

size_t collectTail(char *data, size_t size, size_t count, void *userData) noexcept
{
    auto *tail = static_cast<Tail *>(userData);
    const auto bytes = qint64(size) * qint64(count);
    if (tail->bytes.size() + bytes > tail->wanted)
        return 0;
    tail->bytes.append(data, bytes);
    return size * count;
}

// The last bytes of the file, fetched on the same control connection before the rest, for early. A
// server that cannot resume a transfer only costs the head start; any other failure is the transfer's.
CURLcode fetchTail(CURL *curl, Sink &sink, EarlyRegister &early)
{
    const qint64 size = sink.expected.size;
    const qint64 wanted = early.tailWanted(size);
    if (wanted <= 0)
        return CURLE_OK;
    Tail tail{QByteArray(), wanted};
    tail.bytes.reserve(wanted);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectTail);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void *>(&tail));
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(size - wanted));
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void *>(&sink));
    if (code == CURLE_OK) {
        early.takeTail(std::move(tail.bytes), size);
    } else if (code == CURLE_FTP_COULDNT_USE_REST || code == CURLE_BAD_DOWNLOAD_RESUME ||
               code == CURLE_RANGE_ERROR || (code == CURLE_WRITE_ERROR && sink.abort == Abort::None)) {
        qCInfo(lcTransfer) << "FTP: the archive's end could not be fetched first:"
                           << curl_easy_strerror(code);
    } else {
        return code;
    }
    // What the watch saw of this short transfer is not the file's.
    sink.announced = -1;
    return CURLE_OK;
}

// The data goes to a new file beside the final one, created exclusively (so no link or file already at
// its name is opened), then renamed over the final name: a rename replaces a link there, never follows it.
bool commit(QTemporaryFile &file, const QString &localFile)
{
    if (!file.flush())
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // the archive is its user's alone
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(localFile).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

// The archive must be the one the application server described, before it takes the final name.
QString mismatch(Sink &sink)
{
    if (!sink.expected.isAnnounced())
        return {};
    if (sink.written != sink.expected.size)
        return QStringLiteral(
                   "O arquivo recebido não confere com o anunciado pelo servidor de aplicação: %1 bytes "
                   "recebidos, %2 esperados.")
            .arg(sink.written)
            .arg(sink.expected.size);
    if (sink.digest.hexResult() != sink.expected.sha256)
        return QStringLiteral(
            "O arquivo recebido não confere com o anunciado pelo servidor de aplicação: o SHA-256 difere.");
    return {};
}

FtpResult transfer(const Job &job, const FtpSettings &settings, const ArchiveExpectation &expected,
                   const TransferControl &control, EarlyRegister *early)
{
    if (expected.size > settings.maxArchiveBytes)
        return failure(tooBigText(settings));
    const QFileInfo local(job.localFile);
    QTemporaryFile file(local.absolutePath() + QStringLiteral("/.redf-download-XXXXXX"));
    const QString localError =
        QStringLiteral("Não foi possível gravar o arquivo local: %1.").arg(job.localFile);
    if ((local.isDir() && !local.isSymLink()) || !file.open())
        return failure(localError);

    const CurlEasy curl;
    if (!curl.isValid())
        return failure(QStringLiteral("Falha ao iniciar o cliente FTP."));
    Sink sink{curl.handle(), &file, settings, 0, Abort::None, -1, expected, control};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = "ftp://" + job.address.authority() + urlPath(curl, job.remoteFile);
    FtpTls tls(settings);
    if (!configure(curl.handle(), url, job.where, settings, &sink, errorBuffer) ||
        !tls.configure(curl.handle()))
        return failure(QStringLiteral("Falha ao configurar o cliente FTP."));

    // However the transfer ends, early's readers learn that nothing more comes.
    const auto endsEarly = qScopeGuard([early] {
        if (early)
            early->ended();
    });
    CURLcode code = CURLE_OK;
    if (early && expected.isAnnounced()) {
        code = fetchTail(curl.handle(), sink, *early);
        sink.early = early;
        early->landing(file.fileName());
    }
    if (code == CURLE_OK) {
        sink.startStages();
        code = curl_easy_perform(curl.handle());
    }
    if (sink.raised)
        std::rethrow_exception(sink.raised); // get() makes it the result
    if (code != CURLE_OK) {
        qCWarning(lcTransfer).noquote()
            << "FTP download of" << job.remoteFile << "from" << job.address.host()
            << "failed:" << curl_easy_strerror(code) << errorBuffer << "after" << sink.written << "bytes";
        if (sink.abort == Abort::Cancelled)
            return FtpResult{false, abortText(sink), true};
        if (sink.abort != Abort::None)
            return failure(abortText(sink));
        if (code == CURLE_FILESIZE_EXCEEDED)
            return failure(tooBigText(settings));
        const QString tlsReason = tls.describe(code, curl.handle(), job.where.address, job.address.host());
        return failure(tlsReason.isEmpty() ? describe(code, curl.handle(), job, sink.written) : tlsReason);
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(curl.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && sink.written != announced) {
        qCWarning(lcTransfer) << "FTP download of" << job.remoteFile << "got" << sink.written << "of"
                              << announced << "bytes";
        return failure(QStringLiteral("O arquivo recebido do servidor FTP está incompleto (%1 de %2 bytes).")
                           .arg(sink.written)
                           .arg(qint64(announced)));
    }
    if (announced < 0)
        qCInfo(lcTransfer) << "FTP server announced no size for" << job.remoteFile;
    if (!sink.finishStages())
        return failure(localError);
    const QString differs = mismatch(sink);
    if (!differs.isEmpty()) {
        qCWarning(lcTransfer) << "FTP download of" << job.remoteFile << "differs from its description";
        return failure(differs);
    }
    if (!commit(file, job.localFile))
        return failure(localError);
    if (control.progress)
        control.progress(sink.written, sink.written);
    return FtpResult{true, {}};
}

} // namespace

FtpResult FtpDownload::get(const FtpEndpoint &where, const QString &remoteFile, const QString &localFile,
                           const FtpSettings &settings, const ArchiveExpectation &expected,
                           const TransferControl &control, EarlyRegister *early)
{
    try {
        const FtpAddress address = FtpAddress::parse(where.address);
        const QString problem = inputProblem(where, address, remoteFile, localFile);
        if (!problem.isEmpty())
            return failure(problem);
        return transfer(Job{where, address, remoteFile, localFile}, settings, expected, control, early);
    } catch (const std::exception &error) {
        qCWarning(lcTransfer) << "FTP download failed unexpectedly:" << error.what();
    } catch (...) {
        qCWarning(lcTransfer) << "FTP download failed unexpectedly";
    }
    return failure(QStringLiteral("Falha inesperada na transferência por FTP."));
}
