#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

// JSON-RPC 2.0 over a byte stream, one message per line (UTF-8, "\n"-terminated). Shared by the client
// connection and the application server.
namespace RpcCodec {

inline constexpr qsizetype MaxMessageBytes = 1 << 20; // 1 MiB per message, either way
inline constexpr int MaxDepth = 32;                   // nesting depth of a message's values

// JSON-RPC error codes used here.
enum ErrorCode {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    InternalError = -32603,
    ServerError = -32000,      // the method failed; message is for the user
    LoginRefused = -32001,     // rpc.open: unknown user, wrong password or disabled user
    RequestCancelled = -32800, // the client cancelled the call (rpc.cancel)
};

// Splits complete lines off the front of buffer. Returns the next line without its "\n" (a trailing
// "\r" is dropped), or nullopt when none is complete. Sets tooLong when the buffer holds more than
// MaxMessageBytes without a line end, or its next line is longer than that (the stream is then unusable).
std::optional<QByteArray> takeLine(QByteArray &buffer, bool &tooLong);

// Values: QString <-> string, QDate <-> "YYYY-MM-DD" (a string; the receiver knows which argument is a
// date), bool, int/double <-> number, QVariantList <-> array, null QVariant <-> null.
QJsonValue toJson(const QVariant &value);
QVariant fromJson(const QJsonValue &value);
// Depth of nested arrays/objects (a scalar is 0).
int depth(const QJsonValue &value);

// A date argument as sent: exactly "YYYY-MM-DD" and a real calendar day; an invalid QDate otherwise.
QDate dateFromJson(const QJsonValue &value);

// Each message below is one line, "\n" included.
QByteArray request(qint64 id, const QString &method, const QVariantList &params);
// A message without an id: nobody answers it. params may be a list or an object (QVariantMap).
QByteArray notification(const QString &method, const QVariant &params);
QByteArray result(const QJsonValue &id, const QVariant &value);
QByteArray error(const QJsonValue &id, int code, const QString &message);

// One received line as a JSON object. On failure returns nullopt and sets code (ParseError for bad
// JSON, InvalidRequest for a non-object or a nesting deeper than MaxDepth) and a Portuguese message.
std::optional<QJsonObject> parse(const QByteArray &line, int &code, QString &message);

} // namespace RpcCodec
