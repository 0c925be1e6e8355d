#pragma once

#include "RpcCodec.h"
#include "ServerStore.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class RpcSession;
struct GenerationState;
struct RegistroRequest;
struct SessionContext;

// The methods a logged-in connection may call, each with its line in the audit. Answers go through the
// session; a generation still running when this goes is cancelled.
class SessionCalls : public QObject
{
    Q_OBJECT
public:
    SessionCalls(RpcSession &session, SessionContext &context, UserRecord user, QString peer);
    ~SessionCalls() override;

    // notification: the request has no id and gets no answer.
    void dispatch(const QString &method, const QJsonValue &id, const QJsonArray &params, bool notification);
    bool generating() const { return m_generation != nullptr; }
    const UserRecord &user() const { return m_user; }

private:
    void getRegistro(const QJsonValue &id, const QJsonArray &params, bool notification);
    void generationDone(const QJsonValue &id, const RegistroRequest &request, const QString &token, bool ok,
                        const QString &text, qint64 size, const QString &sha256,
                        int errorCode = RpcCodec::ServerError);
    void getConnectString(const QJsonValue &id, const QJsonArray &params);
    void delArquivo(const QJsonValue &id, const QJsonArray &params);
    void cancel(const QJsonValue &id, const QJsonArray &params);
    void audit(AuditEntry entry);

    RpcSession &m_session;
    SessionContext &m_context;
    UserRecord m_user;
    QString m_peer;
    std::shared_ptr<GenerationState> m_generation; // the one running, if any
    std::optional<QString> m_lastToken;            // the folder of this connection's last generation
};
