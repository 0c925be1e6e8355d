#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Windows-1252, the code page of the register file. Qt 6.4 converts only UTF and Latin-1 by itself.
class Cp1252
{
public:
    // One byte per character: composed forms first (so "c" + combining cedilla gives one "ç"),
    // characters the code page lacks become '?', control characters become blanks.
    static QByteArray encode(const QString &text);

    // The first width bytes of encode(text), padded with blanks, written into out[0..width). Plain text
    // (no character that composition could change) goes through a table without allocating.
    static void encodeField(QAnyStringView text, char *out, int width);

    // The text of bytes in the code page; its five undefined codes become U+FFFD.
    static QString decode(QByteArrayView bytes);
};
