/*
 * Turns one script line into a command, a skip or an error text. The first word is looked up in
 * the grammar table, and the Shape found there decides how the rest is read. The helpers share one
 * position in the line, so each goes on where the one before stopped. Only the form is checked
 * here: whether a control exists or a list has the wanted row shows when the command runs.
 */
#include "ScriptParser.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

using Kind = ScriptCommand::Kind;

// What follows the command word.
enum class Shape { None, OneName, NameAndText, Names, Text, Pick, Phase };

// What a command word yields and which arguments parse must read after it. A new command needs an
// entry in the table below, and a new Shape also needs a case in parse.
struct Grammar
{
    Kind kind;
    Shape shape;
};

const QHash<QString, Grammar> &grammar()
{
    // Built on the first call and shared afterwards. The lookup is case-sensitive, so "Open" is an
    // unknown command.
    static const QHash<QString, Grammar> table{
        {QStringLiteral("open"), {Kind::Open, Shape::None}},
        {QStringLiteral("close"), {Kind::Close, Shape::None}},
        {QStringLiteral("minimize"), {Kind::Minimize, Shape::None}},
        {QStringLiteral("maximize"), {Kind::Maximize, Shape::None}},
        {QStringLiteral("focus"), {Kind::Focus, Shape::OneName}},
        {QStringLiteral("type"), {Kind::Type, Shape::NameAndText}},
        {QStringLiteral("paste"), {Kind::Paste, Shape::NameAndText}},
        {QStringLiteral("clear"), {Kind::Clear, Shape::OneName}},
        {QStringLiteral("tab"), {Kind::Tab, Shape::None}},
        {QStringLiteral("click"), {Kind::Click, Shape::OneName}},
        {QStringLiteral("pick"), {Kind::Pick, Shape::Pick}},
        {QStringLiteral("state"), {Kind::State, Shape::Names}},
        {QStringLiteral("app"), {Kind::App, Shape::None}},
        {QStringLiteral("shot"), {Kind::Shot, Shape::Text}},
        {QStringLiteral("cancel"), {Kind::Cancel, Shape::Phase}},
    };
    return table;
}

bool isBlank(QChar c)
{
    // Other Unicode spaces, such as a no-break space, count as part of a word.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Splits off the next word starting at pos; pos ends on the blank after it (or the end).
QString nextWord(const QString &line, qsizetype &pos)
{
    // On "focus edA" the first call returns focus and leaves pos at 5, the second returns edA and
    // leaves it at 9. An empty result means that no word is left.
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    const qsizetype start = pos;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    return line.mid(start, pos - start);
}

bool isName(const QString &word)
{
    // ASCII letters, digits and underscores only, and no digit in front.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(word).hasMatch();
}

// TEXT: the rest after one separating blank, or a JSON string when it starts with a double quote.
bool parseText(const QString &rest, QString &text, QString &error)
{
    // Unquoted text is taken literally: backslashes are not escapes and trailing blanks stay.
    if (!rest.startsWith(QLatin1Char('"'))) {
        text = rest;
        return true;
    }
    QJsonParseError parseError;
    // The brackets let the JSON parser check a lone string. A quoted string followed by other
    // characters is a parse error, while "a","b" parses as two elements and is refused by the size
    // test.
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray("[") + rest.toUtf8() + QByteArray("]"), &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.array().size() != 1 ||
        !doc.array().at(0).isString()) {
        error = QStringLiteral("argumento inválido: o texto entre aspas duplas deve ser uma só string JSON");
        return false;
    }
    text = doc.array().at(0).toString();
    return true;
}

QString restAfterSeparator(const QString &line, qsizetype pos, bool &present)
{
    // pos is on the blank that ended the word before. Just that one is dropped, so a second blank
    // belongs to the text. A line that ends right after the name has no text, but one ending in a
    // single blank has an empty one.
    present = pos < line.size();
    return present ? line.mid(pos + 1) : QString();
}

} // namespace

ScriptParser::Result ScriptParser::parse(QString line)
{
    Result result;
    // The line feed goes first so that a carriage return before it is then at the end and can go
    // too.
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // Only this copy is trimmed. The line itself keeps its trailing blanks, which may belong to a
    // TEXT argument.
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
        result.skip = true;
        return result;
    }

    qsizetype pos = 0;
    const QString word = nextWord(line, pos);
    const auto found = grammar().constFind(word);
    if (found == grammar().constEnd()) {
        result.error = QStringLiteral("comando desconhecido \"%1\"").arg(word);
        return result;
    }
    ScriptCommand &command = result.command;
    command.kind = found->kind;
    // On failure the command may already be partly filled, so a caller must look at error before
    // using it.
    const auto fail = [&result](const QString &reason) {
        result.error = reason;
        return result;
    };

    switch (found->shape) {
    case Shape::None:
        if (!nextWord(line, pos).isEmpty())
            return fail(QStringLiteral("argumento inválido: \"%1\" não recebe argumento").arg(word));
        break;
    case Shape::OneName:
    case Shape::NameAndText:
    case Shape::Pick: {
        // These three shapes all start with a control name and differ in what follows it.
        const QString name = nextWord(line, pos);
        if (name.isEmpty())
            return fail(
                QStringLiteral("argumento inválido: \"%1\" precisa do nome de um controle").arg(word));
        if (!isName(name))
            return fail(QStringLiteral("argumento inválido: \"%1\" não é um nome de controle").arg(name));
        command.names << name;
        if (found->shape == Shape::OneName) {
            if (!nextWord(line, pos).isEmpty())
                return fail(
                    QStringLiteral("argumento inválido: \"%1\" recebe um só nome de controle").arg(word));
        } else if (found->shape == Shape::NameAndText) {
            bool present = false;
            const QString rest = restAfterSeparator(line, pos, present);
            if (!present)
                return fail(
                    QStringLiteral("argumento inválido: \"%1\" precisa de um texto (\"\" para nenhum)")
                        .arg(word));
            QString error;
            if (!parseText(rest, command.text, error))
                return fail(error);
        } else {
            // A missing row gives an empty word, which toInt refuses below, so it ends in the same
            // error as a malformed one.
            const QString row = nextWord(line, pos);
            if (!nextWord(line, pos).isEmpty())
                return fail(QStringLiteral("argumento inválido: \"pick\" recebe um nome e uma linha"));
            bool ok = false;
            // toInt clears ok on overflow, so 3000000000 is refused and not wrapped.
            const int n = row.toInt(&ok);
            // 0 is reached only through the word cancel, since a typed 0 fails the n >= 1 test.
            // The sign test is needed because toInt accepts "+3".
            if (row == QLatin1String("cancel"))
                command.pickRow = 0;
            else if (ok && n >= 1 && !row.startsWith(QLatin1Char('+')))
                command.pickRow = n;
            else
                return fail(QStringLiteral(
                                "argumento inválido: a linha \"%1\" não é um número a partir de 1 nem cancel")
                                .arg(row));
        }
        break;
    }
    case Shape::Names:
        // No name at all is accepted and leaves names empty. Repeated names are kept, in the order
        // given.
        for (QString name = nextWord(line, pos); !name.isEmpty(); name = nextWord(line, pos)) {
            if (!isName(name))
                return fail(QStringLiteral("argumento inválido: \"%1\" não é um nome de controle").arg(name));
            command.names << name;
        }
        break;
    case Shape::Phase: {
        command.text = nextWord(line, pos);
        // A missing phase arrives here as an empty word and fails this test as well.
        if (command.text != QLatin1String("generation") && command.text != QLatin1String("download"))
            return fail(QStringLiteral("argumento inválido: a fase \"%1\" não é generation nem download")
                            .arg(command.text));
        if (!nextWord(line, pos).isEmpty())
            return fail(QStringLiteral("argumento inválido: \"cancel\" recebe uma só fase"));
        break;
    }
    case Shape::Text: {
        // Unlike the text of type and paste, all blanks before the file name are skipped. A name
        // that starts with a blank has to be quoted.
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        QString error;
        if (!parseText(line.mid(pos), command.text, error))
            return fail(error);
        // Catches both a missing argument and a quoted empty string.
        if (command.text.isEmpty())
            return fail(QStringLiteral("argumento inválido: \"%1\" precisa do nome de um arquivo").arg(word));
        break;
    }
    }
    return result;
}
