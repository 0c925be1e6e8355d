// Framing and values of the line protocol shared by the client connection and the server.
#include "RpcCodec.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace RpcCodec;

// Qt Test runs a slot once for each row of the table that the slot of the same name plus _data
// fills, so the two names must change together. The functions under test are free functions and
// the class has no fields, so no test depends on another having run.
class tst_RpcCodec : public QObject
{
    Q_OBJECT

private slots:
    void takeLineSplitsTheStream_data();
    void takeLineSplitsTheStream();
    void parseRefusesWhatIsNotARequestObject_data();
    void parseRefusesWhatIsNotARequestObject();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void dateArguments_data();
    void dateArguments();
    void messagesAreOneLine();
};

void tst_RpcCodec::takeLineSplitsTheStream_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("hasLine");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<bool>("tooLong");
    // Exactly MaxMessageBytes long, so adding a single character to it crosses the limit.
    const QByteArray atLimit(MaxMessageBytes, 'x');
    QTest::newRow("one line") << QByteArray("{}\n") << true << QByteArray("{}") << QByteArray() << false;
    QTest::newRow("carriage return dropped")
        << QByteArray("{}\r\n") << true << QByteArray("{}") << QByteArray() << false;
    // Only a carriage return directly before the line feed belongs to the line end; one inside the
    // text is content.
    QTest::newRow("inner carriage return kept")
        << QByteArray("a\rb\n") << true << QByteArray("a\rb") << QByteArray() << false;
    QTest::newRow("two lines, first taken")
        << QByteArray("a\nb\n") << true << QByteArray("a") << QByteArray("b\n") << false;
    QTest::newRow("partial second line kept")
        << QByteArray("a\nb") << true << QByteArray("a") << QByteArray("b") << false;
    // An empty line is still a line: the result holds an empty array, while an empty buffer gives
    // no result at all.
    QTest::newRow("empty line") << QByteArray("\n") << true << QByteArray() << QByteArray() << false;
    QTest::newRow("no line end yet") << QByteArray("{\"a\":") << false << QByteArray()
                                     << QByteArray("{\"a\":") << false;
    QTest::newRow("empty buffer") << QByteArray() << false << QByteArray() << QByteArray() << false;
    // The limit counts the text without its line end, so this buffer of MaxMessageBytes + 1 bytes
    // is still accepted.
    QTest::newRow("line at the limit") << atLimit + '\n' << true << atLimit << QByteArray() << false;
    // Text of exactly the limit may yet be ended by the next byte, so the reader has to wait. One
    // byte more can no longer become a valid line and is reported at once.
    QTest::newRow("unended text at the limit") << atLimit << false << QByteArray() << atLimit << false;
    QTest::newRow("unended text over the limit")
        << atLimit + 'x' << false << QByteArray() << atLimit + 'x' << true;
    // A complete line that is too long is not taken either, and the buffer stays untouched,
    // including the good line behind it.
    QTest::newRow("line over the limit") << atLimit + "x\n{}\n"
                                         << false << QByteArray() << atLimit + "x\n{}\n"
                                         << true;
}

void tst_RpcCodec::takeLineSplitsTheStream()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, hasLine);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, rest);
    QFETCH(bool, tooLong);
    bool overflow = !tooLong; // must be set either way
    // takeLine cuts what it returns out of buffer, so the comparison with rest below sees the
    // buffer after the call.
    const std::optional<QByteArray> taken = takeLine(buffer, overflow);
    QCOMPARE(taken.has_value(), hasLine);
    if (hasLine)
        QCOMPARE(*taken, line);
    QCOMPARE(buffer, rest);
    QCOMPARE(overflow, tooLong);
}

void tst_RpcCodec::parseRefusesWhatIsNotARequestObject_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("code"); // 0: accepted
    // The object counts as the first level, so depth must be at least 1 and depth - 1 arrays go
    // inside it: nested(3) gives {"params":[[]]}.
    const auto nested = [](int depth) -> QByteArray {
        return "{\"params\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    QTest::newRow("request") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"m","params":[]})") << 0;
    QTest::newRow("nesting at the limit") << nested(MaxDepth) << 0;
    QTest::newRow("nesting over the limit") << nested(MaxDepth + 1) << int(InvalidRequest);
    // Qt's JSON parser gives up on nesting this deep by itself. The sender must still get
    // InvalidRequest, as just over MaxDepth, and not ParseError.
    QTest::newRow("nesting over the parser's own limit") << nested(5000) << int(InvalidRequest);
    QTest::newRow("empty") << QByteArray() << int(ParseError);
    QTest::newRow("cut short") << QByteArray(R"({"jsonrpc":"2.0",)") << int(ParseError);
    QTest::newRow("trailing garbage") << QByteArray("{} x") << int(ParseError);
    // Valid JSON that is not an object is an InvalidRequest; ParseError is kept for text that is
    // not JSON.
    QTest::newRow("array") << QByteArray("[]") << int(InvalidRequest);
    QTest::newRow("scalar") << QByteArray("42") << int(InvalidRequest);
}

void tst_RpcCodec::parseRefusesWhatIsNotARequestObject()
{
    QFETCH(QByteArray, line);
    QFETCH(int, code);
    int got = 0;
    QString message;
    const std::optional<QJsonObject> object = parse(line, got, message);
    QCOMPARE(object.has_value(), code == 0);
    // For an accepted line only the returned object counts; code and message are checked on
    // refusal.
    if (code != 0) {
        QCOMPARE(got, code);
        QVERIFY(!message.isEmpty());
    }
}

void tst_RpcCodec::valuesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("back"); // what the receiver gets
    QTest::newRow("text") << QVariant(QStringLiteral("Inscrição")) << QByteArray(R"(["Inscrição"])")
                          << QVariant(QStringLiteral("Inscrição"));
    // A null QString travels as an empty string and not as JSON null, so the receiver still gets
    // text.
    QTest::newRow("empty text") << QVariant(QString()) << QByteArray(R"([""])") << QVariant(QString(""));
    // JSON has no date type, so a date arrives as ISO text; dateFromJson is what turns such text
    // back into a QDate.
    QTest::newRow("date") << QVariant(QDate(2024, 2, 29)) << QByteArray(R"(["2024-02-29"])")
                          << QVariant(QStringLiteral("2024-02-29"));
    QTest::newRow("invalid date") << QVariant(QDate()) << QByteArray("[null]") << QVariant();
    QTest::newRow("bool") << QVariant(true) << QByteArray("[true]") << QVariant(true);
    // Whole numbers come back as qint64 whatever integer type was sent, also inside nested lists
    // as in the last row.
    QTest::newRow("int") << QVariant(211) << QByteArray("[211]") << QVariant(qint64(211));
    QTest::newRow("double") << QVariant(1.5) << QByteArray("[1.5]") << QVariant(1.5);
    QTest::newRow("null") << QVariant() << QByteArray("[null]") << QVariant();
    QTest::newRow("list") << QVariant(QVariantList{QStringLiteral("a"), QVariantList{1}})
                          << QByteArray(R"([["a",[1]]])")
                          << QVariant(QVariantList{QStringLiteral("a"), QVariantList{qint64(1)}});
}

void tst_RpcCodec::valuesRoundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, json);
    QFETCH(QVariant, back);
    const QJsonValue encoded = toJson(value);
    // A QJsonDocument holds an array or an object, not a bare value, hence the brackets around
    // each expected text.
    QCOMPARE(QJsonDocument(QJsonArray{encoded}).toJson(QJsonDocument::Compact), json);
    // Decoding starts from the expected text and not from encoded, so an error in toJson cannot
    // hide one in fromJson.
    const QVariant decoded = fromJson(QJsonDocument::fromJson(json).array().at(0));
    QCOMPARE(decoded, back);
    // QVariant compares numbers by value, so int 211 equals qint64 211; only the type id tells
    // them apart.
    QCOMPARE(decoded.typeId(), back.typeId());
}

void tst_RpcCodec::dateArguments_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QDate>("date"); // invalid: refused
    QTest::newRow("leap day") << QJsonValue(QStringLiteral("2024-02-29")) << QDate(2024, 2, 29);
    QTest::newRow("first day") << QJsonValue(QStringLiteral("2024-01-01")) << QDate(2024, 1, 1);
    QTest::newRow("29 February of a common year") << QJsonValue(QStringLiteral("2023-02-29")) << QDate();
    QTest::newRow("no leading zeros") << QJsonValue(QStringLiteral("2024-2-9")) << QDate();
    QTest::newRow("day first") << QJsonValue(QStringLiteral("29/02/2024")) << QDate();
    QTest::newRow("with time") << QJsonValue(QStringLiteral("2024-02-29T00:00:00")) << QDate();
    QTest::newRow("trailing blank") << QJsonValue(QStringLiteral("2024-02-29 ")) << QDate();
    // The right digits as a JSON number are refused: a date has to be a string.
    QTest::newRow("number") << QJsonValue(20240229) << QDate();
    QTest::newRow("empty") << QJsonValue(QString()) << QDate();
}

void tst_RpcCodec::dateArguments()
{
    QFETCH(QJsonValue, value);
    QFETCH(QDate, date);
    // A refused value gives an invalid QDate, which equals the QDate() of the table, so one
    // comparison serves both outcomes.
    QCOMPARE(dateFromJson(value), date);
    if (date.isValid())
        QCOMPARE(dateFromJson(toJson(date)), date);
}

void tst_RpcCodec::messagesAreOneLine()
{
    // The texts contain line breaks on purpose. They must leave as JSON escapes, because a raw one
    // would make takeLine split a message in two.
    const QByteArray messages[] = {
        request(7, QStringLiteral("DelArquivo"), {QStringLiteral("a\nb")}),
        result(QJsonValue(7), QStringLiteral("linha 1\nlinha 2")),
        error(QJsonValue(QJsonValue::Null), ServerError, QStringLiteral("falha\r\n")),
    };
    for (const QByteArray &message : messages) {
        QVERIFY(message.endsWith('\n'));
        QCOMPARE(message.count('\n'), 1);
        int code = 0;
        QString text;
        // Chopping the last byte removes the line feed, as takeLine would. Results and errors pass
        // parse too, so it cannot insist on a method member.
        const std::optional<QJsonObject> object = parse(message.chopped(1), code, text);
        QVERIFY(object);
        QCOMPARE(object->value(QStringLiteral("jsonrpc")).toString(), QStringLiteral("2.0"));
    }
    // The line feed may stay here, since JSON allows white space after the value.
    const QJsonObject call = QJsonDocument::fromJson(request(7, QStringLiteral("GetRegistro"),
                                                             {QStringLiteral("01"), QDate(2024, 1, 31)}))
                                 .object();
    QCOMPARE(call.value(QStringLiteral("id")).toInt(), 7);
    QCOMPARE(call.value(QStringLiteral("method")).toString(), QStringLiteral("GetRegistro"));
    QCOMPARE(call.value(QStringLiteral("params")).toArray(),
             (QJsonArray{QStringLiteral("01"), QStringLiteral("2024-01-31")}));
    const QJsonObject failure =
        QJsonDocument::fromJson(error(QJsonValue(3), ServerError, QStringLiteral("x"))).object();
    QCOMPARE(failure.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(),
             int(ServerError));
    // In JSON-RPC 2.0 a response carries either result or error, not both.
    QVERIFY(!failure.contains(QStringLiteral("result")));
}

QTEST_APPLESS_MAIN(tst_RpcCodec)
#include "tst_rpc_codec.moc"
