#include "Cp1252.h"

#include <QList>
#include <QStringView>

#include <array>
#include <cstring>

namespace {

// 0x80..0x9F; 0 marks the five codes the code page leaves undefined.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte of every code point below 0x100.
constexpr std::array<char, 256> lowTable()
{
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c < 0x20 || (c >= 0x7F && c < 0xA0)) ? ' ' : char(c);
    return table;
}
constexpr std::array<char, 256> kLow = lowTable();

// The byte of c, or 0 when c might take part in a composition (every code point from U+0300 on except
// the code page's own, which are all stable), so that the caller takes the composing path.
char plainByte(char32_t c)
{
    if (c < 0x100)
        return kLow[c];
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == c)
            return char(0x80 + i);
    }
    return c < 0x300 ? '?' : 0;
}

// The byte of one composed code point; what the code page lacks becomes '?'.
char encodeCodePoint(char32_t c)
{
    const char byte = plainByte(c);
    return byte != 0 ? byte : '?';
}

void composedField(const QString &text, char *out, int width)
{
    const QByteArray bytes = Cp1252::encode(text);
    const int n = int(qMin<qsizetype>(bytes.size(), width));
    std::memcpy(out, bytes.constData(), size_t(n));
    std::memset(out + n, ' ', size_t(width - n));
}

// Writes the plain text's bytes; false (out partly written) when the text needs composing or is not
// valid UTF-8.
bool plainUtf8(QUtf8StringView text, char *out, int width)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    int n = 0;
    while (p < end) {
        char32_t c = *p++;
        if (c >= 0x80) {
            int more = 0;
            if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
                c &= 0x1F;
                more = 1;
            } else if ((c & 0xF0) == 0xE0) {
                c &= 0x0F;
                more = 2;
            } else {
                return false; // four-byte forms are all past U+0300; invalid lead bytes
            }
            if (end - p < more)
                return false;
            for (int i = 0; i < more; ++i, ++p) {
                if ((*p & 0xC0) != 0x80)
                    return false;
                c = (c << 6) | (*p & 0x3F);
            }
            if (more == 2 && c < 0x800)
                return false; // overlong
        }
        const char byte = plainByte(c);
        if (byte == 0)
            return false;
        if (n < width)
            out[n++] = byte;
    }
    std::memset(out + n, ' ', size_t(width - n));
    return true;
}

bool plainUtf16(QStringView text, char *out, int width)
{
    int n = 0;
    for (const QChar ch : text) {
        const char byte = plainByte(ch.unicode()); // surrogates are past U+0300
        if (byte == 0)
            return false;
        if (n < width)
            out[n++] = byte;
    }
    std::memset(out + n, ' ', size_t(width - n));
    return true;
}

bool plainLatin1(QLatin1StringView text, char *out, int width)
{
    const auto n = int(qMin<qsizetype>(text.size(), width));
    const char *in = text.data();
    for (int i = 0; i < n; ++i)
        out[i] = kLow[static_cast<unsigned char>(in[i])];
    std::memset(out + n, ' ', size_t(width - n));
    return true;
}

} // namespace

QByteArray Cp1252::encode(const QString &text)
{
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QByteArray bytes;
    bytes.reserve(composed.size());
    for (const char32_t c : QStringView(composed).toUcs4())
        bytes.append(encodeCodePoint(c));
    return bytes;
}

void Cp1252::encodeField(QAnyStringView text, char *out, int width)
{
    const bool plain = text.visit([out, width](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>)
            return plainUtf16(view, out, width);
        else if constexpr (std::is_same_v<View, QLatin1StringView>)
            return plainLatin1(view, out, width);
        else
            return plainUtf8(view, out, width);
    });
    if (!plain)
        composedField(text.toString(), out, width);
}

QString Cp1252::decode(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        const char16_t high = c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : c;
        *out++ = high != 0 ? high : char16_t(0xFFFD);
    }
    return text;
}
