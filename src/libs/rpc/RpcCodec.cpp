/*
 * Turns requests, notifications, results and errors into single lines of JSON and turns received
 * bytes back into objects. Outgoing messages share one envelope and one line writer. Incoming
 * bytes go through takeLine, then parse, after which fromJson or dateFromJson reads the single
 * values. No state is kept between calls: the caller owns the receive buffer, and takeLine
 * shortens it.
 */
#include "RpcCodec.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>

#include <algorithm>
#include <limits>

namespace RpcCodec {

namespace {

const QString DateFormat = QStringLiteral("yyyy-MM-dd");

// Compact JSON escapes line breaks inside strings, so the "\n" added here is the only one in the
// message and takeLine can split on it.
QByteArray line(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject envelope(const QJsonValue &id)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
}

// Works with toJson by mutual recursion, so nested lists get the same date and null rules as
// top-level values.
QJsonArray toJsonArray(const QVariantList &values)
{
    QJsonArray array;
    for (const QVariant &value : values)
        array.append(toJson(value));
    return array;
}

} // namespace

std::optional<QByteArray> takeLine(QByteArray &buffer, bool &tooLong)
{
    const qsizetype end = buffer.indexOf('\n');
    // The limit counts the bytes before "\n", a "\r" included: a line of exactly 1048576 bytes
    // passes, one more sets tooLong. The buffer is then left untouched, so calling again gives the
    // same answer.
    tooLong = end < 0 ? buffer.size() > MaxMessageBytes : end > MaxMessageBytes;
    if (end < 0 || tooLong)
        return std::nullopt;
    QByteArray next = buffer.left(end);
    // Removes the line together with its "\n"; bytes of a following message stay at the front for
    // the next call, so callers loop until nullopt.
    buffer.remove(0, end + 1);
    if (next.endsWith('\r'))
        next.chop(1);
    return next;
}

QJsonValue toJson(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (value.typeId()) {
    case QMetaType::QDate:
        // In Qt 6 a variant holding an invalid QDate is not itself null, so the check above lets
        // it through; without this one it would go out as an empty string.
        if (!value.toDate().isValid())
            return QJsonValue(QJsonValue::Null);
        return value.toDate().toString(DateFormat);
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return toJsonArray(value.toList());
    // Values inside a map are converted by Qt, not by this function.
    case QMetaType::QVariantMap:
        return QJsonObject::fromVariantMap(value.toMap());
    default:
        return QJsonValue::fromVariant(value);
    }
}

QVariant fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // The minimum qint64 serves as the "not a whole number" marker. 5 comes back as qint64 5,
        // while 5.5 yields the marker and stays a double; a number equal to the marker itself is
        // also returned as a double.
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        if (whole != std::numeric_limits<qint64>::min() && double(whole) == number)
            return whole;
        return number;
    }
    case QJsonValue::Array: {
        QVariantList list;
        for (const auto &item : value.toArray())
            list.append(fromJson(item));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    // Null and undefined both become an invalid QVariant, which toJson writes as null again.
    default:
        return QVariant();
    }
}

// Counts containers along the deepest branch: {"params":[[1]]} gives 3, and an empty array already
// gives 1.
int depth(const QJsonValue &value)
{
    int deepest = 0;
    if (value.isArray()) {
        for (const auto &item : value.toArray())
            deepest = std::max(deepest, depth(item));
        return deepest + 1;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            deepest = std::max(deepest, depth(it.value()));
        return deepest + 1;
    }
    return 0;
}

QDate dateFromJson(const QJsonValue &value)
{
    // A non-string value reads as empty text and is refused. The length check demands zero-padded
    // parts, and fromString then rejects impossible days such as 2024-02-30.
    const QString text = value.toString();
    if (!value.isString() || text.size() != 10)
        return {};
    return QDate::fromString(text, DateFormat);
}

QByteArray request(qint64 id, const QString &method, const QVariantList &params)
{
    QJsonObject message = envelope(id);
    message.insert(QStringLiteral("method"), method);
    message.insert(QStringLiteral("params"), toJsonArray(params));
    return line(message);
}

QByteArray notification(const QString &method, const QVariant &params)
{
    QJsonObject message;
    message.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    message.insert(QStringLiteral("method"), method);
    message.insert(QStringLiteral("params"), QJsonValue::fromVariant(params));
    return line(message);
}

QByteArray result(const QJsonValue &id, const QVariant &value)
{
    QJsonObject message = envelope(id);
    message.insert(QStringLiteral("result"), toJson(value));
    return line(message);
}

QByteArray error(const QJsonValue &id, int code, const QString &message)
{
    QJsonObject reply = envelope(id);
    reply.insert(QStringLiteral("error"),
                 QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
    return line(reply);
}

// code and message are written only on failure; on success they keep whatever the caller had in
// them.
std::optional<QJsonObject> parse(const QByteArray &line, int &code, QString &message)
{
    const QString tooDeep =
        QStringLiteral("Mensagem com aninhamento acima do limite de %1 níveis.").arg(MaxDepth);
    QJsonParseError status;
    const QJsonDocument document = QJsonDocument::fromJson(line, &status);
    // Tested before the general error check, which would otherwise report excessive nesting as
    // malformed JSON.
    if (status.error == QJsonParseError::DeepNesting) {
        code = InvalidRequest;
        message = tooDeep;
        return std::nullopt;
    }
    // QJsonDocument takes no top-level scalar; a valid one is still JSON, just not a request.
    if (status.error != QJsonParseError::NoError &&
        (line.trimmed().isEmpty() || !QJsonDocument::fromJson('[' + line + ']').isArray())) {
        // Wrapping the text in brackets tells a lone scalar from bad JSON: 42 becomes [42], which
        // parses, and falls through to InvalidRequest below, while {"a": still fails and ends
        // here. A blank line is tested apart because [] would parse.
        code = ParseError;
        message = QStringLiteral("Mensagem JSON malformada (posição %1).").arg(status.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        code = InvalidRequest;
        message = QStringLiteral("A mensagem deve ser um objeto JSON-RPC.");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Qt's own nesting limit is far higher than MaxDepth, so the depth is counted again here; the
    // message object itself counts as level one.
    if (depth(object) > MaxDepth) {
        code = InvalidRequest;
        message = tooDeep;
        return std::nullopt;
    }
    return object;
}

} // namespace RpcCodec
