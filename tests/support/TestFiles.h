#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for tests: no partial result, a false or empty answer tells it failed.
namespace TestFiles {

// The file's bytes; empty when it cannot be read.
QByteArray read(const QString &path);
// The first line of the file without its blanks (a password file); empty when it cannot be read.
QString firstLine(const QString &path);
// Writes data in place of the file, making its folder; false unless every byte was written.
bool write(const QString &path, const QByteArray &data);
// As write(), and leaves the file readable and writable by its owner only (a secret).
bool writePrivate(const QString &path, const QByteArray &data);

} // namespace TestFiles
