// The byte stream either end reads from its socket: split into lines in arbitrary chunks, parsed, then
// taken as a request (the server's checks of GetRegistro's and DelArquivo's arguments) and as an answer
// (the client's decoding of a result).
#include "FuzzCheck.h"
#include "RegistroParams.h"
#include "RpcCodec.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

// Every complete line of stream, fed in chunks of the given size.
QByteArrayList linesOf(const QByteArray &stream, qsizetype chunk, bool &tooLong)
{
    QByteArrayList lines;
    QByteArray buffer;
    tooLong = false;
    for (qsizetype at = 0; at < stream.size() && !tooLong; at += chunk) {
        buffer += stream.mid(at, chunk);
        while (const std::optional<QByteArray> line = RpcCodec::takeLine(buffer, tooLong)) {
            FUZZ_CHECK(!line->contains('\n'));
            FUZZ_CHECK(line->size() <= RpcCodec::MaxMessageBytes);
            lines.append(*line);
        }
        FUZZ_CHECK(buffer.size() <= RpcCodec::MaxMessageBytes + chunk);
    }
    return lines;
}

void asRequest(const QJsonObject &message)
{
    const QJsonArray params = message.value(QStringLiteral("params")).toArray();
    QString error;
    const std::optional<RegistroRequest> registro = RegistroParams::registro(params, error);
    FUZZ_CHECK(registro.has_value() == error.isEmpty());
    error.clear();
    const std::optional<QString> arquivo = RegistroParams::arquivo(params, error);
    FUZZ_CHECK(arquivo.has_value() == error.isEmpty());
}

void asAnswer(const QJsonObject &message)
{
    const QJsonValue result = message.value(QStringLiteral("result"));
    FUZZ_CHECK(RpcCodec::depth(result) <= RpcCodec::MaxDepth);
    const QVariant value = RpcCodec::fromJson(result);
    if (result.isString())
        FUZZ_CHECK(value.typeId() == QMetaType::QString);
    (void)RpcCodec::dateFromJson(result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype chunk = qsizetype(data[0] % 64) + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    bool tooLong = false;
    const QByteArrayList lines = linesOf(stream, chunk, tooLong);
    // How the bytes arrive must not change what is read.
    bool tooLongWhole = false;
    const QByteArrayList whole = linesOf(stream, stream.size() + 1, tooLongWhole);
    if (!tooLong && !tooLongWhole)
        FUZZ_CHECK(lines == whole);
    for (const QByteArray &line : lines) {
        int code = 0;
        QString message;
        const std::optional<QJsonObject> object = RpcCodec::parse(line, code, message);
        if (!object) {
            FUZZ_CHECK(code == RpcCodec::ParseError || code == RpcCodec::InvalidRequest);
            FUZZ_CHECK(!message.isEmpty());
            continue;
        }
        asRequest(*object);
        asAnswer(*object);
    }
    return 0;
}
