/*
 * Answers the remote calls of one logged-in connection: generating an export, giving the
 * connection details to fetch it, deleting it after download and cancelling. A generation runs on
 * a worker thread and shares a GenerationState with the connection, so either side can end first.
 * Progress and the final result come back to the connection's thread, where generationDone
 * records, audits and answers. A connection has at most one generation at a time and remembers the
 * token of its last finished one for getConnectString.
 */
#include "SessionCalls.h"

#include "Sha256.h"

#include "AppServerContract.h"
#include "ExportConnectString.h"
#include "ExportFolders.h"
#include "LogText.h"
#include "OffThread.h"
#include "RegistroMethods.h"
#include "RegistroParams.h"
#include "RpcSession.h"
#include "ServerLog.h"
#include "SessionContext.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <utility>

// What a generation's worker and its calls share; the calls may go while the worker runs.
struct GenerationState
{
    QMutex mutex;
    // Polled by the worker through GenerationControl; set by a client's cancel and by the
    // destructor.
    std::atomic_bool stop{false};
    std::atomic_bool cancelledByClient{false}; // rpc.cancel, as opposed to a client gone
    // Together with stop it decides who deletes the folder when the connection goes: the worker if
    // it is still running, the destructor if the worker is done.
    bool finished = false;                     // guarded by mutex
    SessionCalls *calls = nullptr;             // guarded by mutex: where progress goes, null once it is gone
    RpcSession *session = nullptr;             // written to on the calls' thread only, while calls lives
    QJsonValue id;                             // the GetRegistro call's
    QString token;
    QString folder;
};

namespace {

// The audit's line of an export: what was asked and, when there is a file, its size and digest.
AuditEntry exportEntry(const QString &event, const Generation &generation)
{
    AuditEntry entry;
    entry.event = event;
    entry.company = generation.company;
    entry.tax = generation.tax;
    entry.registration = generation.registration;
    entry.firstDay = generation.firstDay;
    entry.lastDay = generation.lastDay;
    entry.file = generation.name;
    entry.size = generation.size;
    entry.sha256 = generation.sha256;
    return entry;
}

// ok means that GetRegistro returned instead of throwing. Its text may still be something other
// than "OK", which is an answer without a file, so size and sha256 are filled in only for "OK".
struct Outcome
{
    bool ok = false;
    QString text; // the answer, or the failure
    qint64 size = -1;
    QString sha256;
};

// Runs on the worker thread. The lock is held until the call is queued, so the destructor can't
// let calls go between the test and its use.
void sendProgress(const std::shared_ptr<GenerationState> &state, qint64 written, qint64 total)
{
    const QMutexLocker lock(&state->mutex);
    if (!state->calls)
        return;
    const QByteArray notification = RpcCodec::notification(
        AppServerContract::ProgressMethod, QVariantMap{{QStringLiteral("id"), state->id.toVariant()},
                                                       {QStringLiteral("done"), written},
                                                       {QStringLiteral("total"), total}});
    // Written by the session's thread; dropped with the calls if they go first.
    QMetaObject::invokeMethod(
        state->calls, [session = state->session, notification] { session->write(notification); },
        Qt::QueuedConnection);
}

// The worker's whole job. It captures the shared state by value, so the state outlives a
// connection that closes early, and it turns exceptions into an Outcome so that none leaves the
// worker.
Outcome generate(RegistroMethods &methods, const RegistroRequest &request,
                 const std::shared_ptr<GenerationState> &state)
{
    Outcome outcome;
    GenerationControl control;
    control.folder = state->folder;
    control.cancelled = [state] { return state->stop.load(); };
    control.progress = [state](qint64 written, qint64 total) { sendProgress(state, written, total); };
    try {
        outcome.text = methods.GetRegistro(request, control);
        outcome.ok = true;
    } catch (const std::exception &failure) {
        outcome.text = QStringLiteral("Falha ao gerar o registro: %1").arg(QString::fromUtf8(failure.what()));
    } catch (...) {
        outcome.text = QStringLiteral("Falha ao gerar o registro.");
    }
    // The digest is taken from the finished archive on disk. If it can't be read, the success is
    // turned into a failure, since the client could not be told what to expect.
    if (outcome.ok && outcome.text == u"OK") {
        QByteArray hex;
        if (Sha256::ofFile(state->folder + u'/' + request.nomeArquivo + QStringLiteral(".zip"), &outcome.size,
                           &hex)) {
            outcome.sha256 = QString::fromLatin1(hex);
        } else {
            outcome.ok = false;
            outcome.text = QStringLiteral("O arquivo gerado não pôde ser lido no servidor.");
        }
    }
    // Setting finished and testing stop under one lock pairs with the destructor, which sets stop
    // and tests finished under the same lock. Whichever comes second sees the other's flag and
    // removes the folder.
    const QMutexLocker lock(&state->mutex);
    state->finished = true;
    if (state->stop) // nobody will fetch it
        QDir(state->folder).removeRecursively();
    return outcome;
}

// Only strings and numbers can name a call to cancel; this keeps a missing target, which is null,
// from matching a null id.
bool validTarget(const QJsonValue &id)
{
    return id.isString() || id.isDouble();
}

} // namespace

SessionCalls::SessionCalls(RpcSession &session, SessionContext &context, UserRecord user, QString peer)
    : m_session(session), m_context(context), m_user(std::move(user)), m_peer(std::move(peer))
{
}

// Without a running generation there is nothing to undo. Otherwise the worker is told to stop but
// not waited for.
SessionCalls::~SessionCalls()
{
    if (!m_generation)
        return;
    const QMutexLocker lock(&m_generation->mutex);
    // From here on sendProgress finds null and queues nothing more to this object.
    m_generation->calls = nullptr;
    m_generation->stop = true;
    m_context.exports.forget(m_generation->token); // the worker removes the folder
    if (m_generation->finished)                    // done, but its answer never reached anybody
        QDir(m_generation->folder).removeRecursively();
    ServerLog::event(QStringLiteral("cancel GetRegistro peer=") + m_peer);
}

// Only getRegistro needs to know about notifications, as it refuses them. The unknown name comes
// from the client, so it is cut before being echoed.
void SessionCalls::dispatch(const QString &method, const QJsonValue &id, const QJsonArray &params,
                            bool notification)
{
    if (method == AppServerContract::GetRegistro)
        getRegistro(id, params, notification);
    else if (method == AppServerContract::GetConnectString)
        getConnectString(id, params);
    else if (method == AppServerContract::DelArquivo)
        delArquivo(id, params);
    else if (method == AppServerContract::CancelMethod)
        cancel(id, params);
    else
        m_session.answer(
            RpcCodec::error(id, RpcCodec::MethodNotFound,
                            QStringLiteral("Método desconhecido: %1.").arg(LogText::cut(method))));
}

// The checks run from cheap to costly: id, parameters, a generation already running, permission,
// and last the folder, so a refused call leaves nothing on disk.
void SessionCalls::getRegistro(const QJsonValue &id, const QJsonArray &params, bool notification)
{
    if (notification) {
        m_session.write(
            RpcCodec::error(QJsonValue::Null, RpcCodec::InvalidRequest,
                            QStringLiteral("GetRegistro precisa de um id: notificações não são aceitas.")));
        return;
    }
    QString error;
    const std::optional<RegistroRequest> request = RegistroParams::registro(params, error);
    if (!request) {
        m_session.answer(RpcCodec::error(id, RpcCodec::InvalidParams, error));
        return;
    }
    if (m_generation) {
        m_session.answer(RpcCodec::error(
            id, RpcCodec::ServerError,
            QStringLiteral("Já há uma geração em andamento nesta conexão; aguarde o fim dela.")));
        return;
    }
    if (!m_user.mayExport(request->empresa)) {
        const QString refusal = QStringLiteral("O usuário %1 não tem permissão para exportar a empresa %2.")
                                    .arg(m_user.name, LogText::cut(request->empresa, 8));
        // The refusal is sent as an ordinary result with its text, not as an error. The empty
        // token says that no folder exists, and going through generationDone gets the refusal
        // logged and audited.
        generationDone(id, *request, QString(), true, refusal, -1, QString());
        return;
    }
    const std::optional<QString> token = m_context.exports.create();
    if (!token) {
        ServerLog::event(QStringLiteral("cannot make an export folder for peer=") + m_peer);
        m_session.answer(
            RpcCodec::error(id, RpcCodec::ServerError,
                            QStringLiteral("A pasta de exportação do servidor não está disponível.")));
        return;
    }
    // Everything the worker reads is filled in before it starts; a non-null m_generation is also
    // what blocks a second call.
    m_generation = std::make_shared<GenerationState>();
    m_generation->token = *token;
    m_generation->folder = m_context.exports.folder(*token);
    m_generation->id = id;
    m_generation->calls = this;
    m_generation->session = &m_session;
    m_session.setBusy(true);

    RegistroMethods &methods = m_context.methods;
    // The request is copied into both lambdas because the local one is gone once this method
    // returns. methods is held by reference and must outlive the worker's run.
    OffThread::run(
        m_context.workers, this,
        [&methods, request = *request, state = m_generation] { return generate(methods, request, state); },
        [this, id, request = *request](const Outcome &outcome) {
            // The token and the cancel flag are copied out first, since the state is released a
            // few lines below.
            const QString done = m_generation->token;
            const bool cancelled = m_generation->cancelledByClient;
            {
                // Progress may still be reading calls on another thread, so it is cleared under
                // the lock.
                const QMutexLocker lock(&m_generation->mutex);
                m_generation->calls = nullptr;
            }
            // Released before the answer is sent, so a client that sends its next GetRegistro on
            // receiving it isn't told that one is still running.
            m_generation.reset();
            m_session.setBusy(false);
            // A cancel wins even if the worker finished with "OK" just before it: generationDone
            // gets ok = false and removes the export.
            if (cancelled) {
                // The worker removed what it had written; the answer says so as an error the client expects.
                generationDone(id, request, done, false, QStringLiteral("Geração cancelada."), -1, QString(),
                               RpcCodec::RequestCancelled);
                return;
            }
            generationDone(id, request, done, outcome.ok, outcome.text, outcome.size, outcome.sha256);
        });
}

// Ends every GetRegistro that got as far as the permission check and, if allowed, a folder. ok
// with "OK" is a file, ok with other text is an answer without one, and not ok is sent as an error
// with errorCode.
void SessionCalls::generationDone(const QJsonValue &id, const RegistroRequest &request, const QString &token,
                                  bool ok, const QString &text, qint64 size, const QString &sha256,
                                  int errorCode)
{
    const bool ready = ok && text == u"OK";
    ServerLog::event(QStringLiteral("done %1 %2 peer=%3 %4")
                         .arg(AppServerContract::GetRegistro,
                              ok ? QStringLiteral("answer") : QStringLiteral("failed"), m_peer,
                              LogText::json(LogText::cut(text, LogText::ParamsChars))));
    Generation generation;
    generation.token = token;
    generation.user = m_user.name;
    generation.name = request.nomeArquivo;
    generation.company = request.empresa;
    generation.tax = request.imposto;
    generation.registration = request.inscricao;
    generation.firstDay = request.primeiroDia;
    generation.lastDay = request.ultimoDia;
    if (ready) {
        generation.size = size;
        generation.sha256 = sha256;
        generation.created = QDateTime::currentDateTimeUtc();
        // Remembered before the answer goes out, so a getConnectString or delArquivo sent right
        // after it finds the export.
        m_context.exports.remember(generation);
        m_lastToken = token;
    } else {
        generation.size = -1; // no file
        // A refused user has no token, so there is nothing to remove. m_lastToken keeps pointing
        // to the previous successful export.
        if (!token.isEmpty())
            m_context.exports.remove(token);
    }
    AuditEntry entry = exportEntry(QStringLiteral("generation"), generation);
    entry.outcome = text;
    audit(entry);
    m_session.write(ok ? RpcCodec::result(id, text) : RpcCodec::error(id, errorCode, text));
}

// Only raises flags; the GetRegistro call gets its own cancelled answer later, when the worker has
// stopped. A wrong target or a second cancel changes nothing and is answered the same way.
void SessionCalls::cancel(const QJsonValue &id, const QJsonArray &params)
{
    // A cancel is a notification; one sent with an id still gets its empty answer.
    const QJsonValue target = params.size() == 1 ? params.at(0) : QJsonValue();
    if (m_generation && validTarget(target) && target == m_generation->id &&
        !m_generation->cancelledByClient) {
        m_generation->cancelledByClient = true;
        m_generation->stop = true;
        ServerLog::event(QStringLiteral("cancel GetRegistro by the client peer=") + m_peer);
    }
    m_session.answer(RpcCodec::result(id, QVariant()));
}

// Returns the connect string and target folder, plus a third item only when the last export still
// exists, for instance "Size=1024&Sha256=" followed by the digest. Clients must therefore cope
// with two or three items.
void SessionCalls::getConnectString(const QJsonValue &id, const QJsonArray &params)
{
    QString error;
    if (!RegistroParams::none(params, AppServerContract::GetConnectString, error)) {
        m_session.answer(RpcCodec::error(id, RpcCodec::InvalidParams, error));
        return;
    }
    // The connection's last generation, while it is neither deleted nor expired; else the export root.
    const std::optional<Generation> last =
        m_lastToken ? m_context.exports.byToken(*m_lastToken) : std::nullopt;
    const QString connectString = ExportConnectString::build(m_context.ftp, m_context.exports, last);
    QVariantList answer{QVariant(connectString), QVariant(m_context.targetDir)};
    if (last)
        answer << QStringLiteral("Size=%1&Sha256=%2").arg(last->size).arg(last->sha256);
    m_session.answer(RpcCodec::result(id, answer));
}

// Looks the file up under the logged-in user, so another user's file of the same name is refused
// as not found. Both the refusal and the deletion are audited.
void SessionCalls::delArquivo(const QJsonValue &id, const QJsonArray &params)
{
    QString error;
    const std::optional<QString> name = RegistroParams::arquivo(params, error);
    if (!name) {
        m_session.answer(RpcCodec::error(id, RpcCodec::InvalidParams, error));
        return;
    }
    const std::optional<Generation> generation = m_context.exports.find(m_user.name, *name);
    AuditEntry entry;
    entry.event = QStringLiteral("download");
    entry.file = *name;
    if (!generation) {
        entry.outcome = QStringLiteral("refused: not generated by this user");
        audit(entry);
        m_session.answer(RpcCodec::error(
            id, RpcCodec::ServerError,
            QStringLiteral("O arquivo \"%1\" não foi gerado por este usuário ou já foi apagado.")
                .arg(LogText::cut(*name))));
        return;
    }
    m_context.exports.remove(generation->token);
    // Otherwise getConnectString would keep looking up an export that has just been deleted.
    if (m_lastToken == generation->token)
        m_lastToken.reset();
    // Replaces the sparse entry with the export's full details, built from the copy in generation
    // since the export itself is already removed; the event name carries over.
    entry = exportEntry(entry.event, *generation);
    entry.file = *name;
    entry.outcome = QStringLiteral("deleted");
    audit(entry);
    m_session.answer(RpcCodec::result(id, QVariant()));
}

// Stamps the user here so that no caller can leave it out; the peer is handed over separately.
void SessionCalls::audit(AuditEntry entry)
{
    entry.user = m_user.name;
    m_context.audit(std::move(entry), m_peer);
}
