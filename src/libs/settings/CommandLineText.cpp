/*
 * Rewords the command line parser's failures in Portuguese and builds the version text.
 */
#include "CommandLineText.h"

#include <QCommandLineParser>
#include <QStringList>

#ifndef REDF_VERSION
#define REDF_VERSION "0"
#endif

namespace CommandLineText {

// Call it after parse() has failed. Unknown options are looked at first, and only the first one is
// reported.
QString parseError(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString &name = unknown.first();
        // Qt gives names without dashes, so they are put back by length: "x" becomes "-x" and
        // "verbose" becomes "--verbose".
        return QStringLiteral("opção desconhecida: %1%2 (veja --help)")
            .arg(name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-"), name);
    }
    // The parser's own text names the option; only the wording around it is English.
    QString detail = parser.errorText();
    // 20 is the length of the matched prefix, as 23 is below; "Missing value after '--config'."
    // leaves --config. Text that matches neither prefix is passed on whole by the last return.
    if (detail.startsWith(QLatin1String("Missing value after ")))
        return QStringLiteral("falta o valor da opção %1 (veja --help)")
            .arg(detail.mid(20).remove(u'\'').remove(u'.'));
    if (detail.startsWith(QLatin1String("Unexpected value after ")))
        return QStringLiteral("a opção %1 não recebe valor (veja --help)")
            .arg(detail.mid(23).remove(u'\'').remove(u'.'));
    return QStringLiteral("argumentos inválidos: %1 (veja --help)").arg(detail);
}

QString version(const QString &program)
{
    return program + u' ' + QStringLiteral(REDF_VERSION);
}

} // namespace CommandLineText
