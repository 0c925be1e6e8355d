#pragma once

#include <QString>

class QCommandLineParser;

// Portuguese texts of the programs' command lines: Qt's own parser speaks English.
namespace CommandLineText {

// Why parse() failed: an unknown option, or an option without its value or with one it does not take.
QString parseError(const QCommandLineParser &parser);

// "PROGRAM VERSION" as --version prints it.
QString version(const QString &program);

} // namespace CommandLineText
