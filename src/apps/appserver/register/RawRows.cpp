/*
 * Copies each row's three texts into one byte buffer and notes them as offset, length and encoding
 * beside the row's numbers. Reading a row turns those notes back into views of the buffer.
 * Clearing rewinds the buffer without freeing it, so the next batch overwrites the earlier texts.
 */
#include "RawRows.h"

#include <QString>
#include <QStringView>
#include <QUtf8StringView>

#include <algorithm>
#include <cstring>
#include <type_traits>

RawRows::RawRows() : m_texts(std::size_t(Capacity) * 48)
{
    m_rows.reserve(Capacity);
}

void RawRows::put(const void *data, std::size_t bytes)
{
    // Growing can move the buffer, which is why texts are held as offsets and not pointers; at
    // least doubling keeps such moves rare.
    if (m_used + bytes > m_texts.size())
        m_texts.resize(std::max(m_texts.size() * 2, m_used + bytes));
    std::memcpy(m_texts.data() + m_used, data, bytes);
    m_used += bytes;
}

RawRows::Text RawRows::keep(QAnyStringView text)
{
    Text kept;
    kept.size = text.size();
    text.visit([this, &kept](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>) {
            // At an even offset, so that the view stays aligned.
            m_used += m_used % 2;
            kept.encoding = Encoding::Utf16;
        } else if constexpr (std::is_same_v<View, QLatin1StringView>) {
            kept.encoding = Encoding::Latin1;
        }
        // A three-unit UTF-16 text arriving with 5 bytes used starts at 6 and leaves m_used at 12.
        kept.offset = m_used;
        put(view.data(), std::size_t(view.size()) * sizeof(*view.data()));
    });
    return kept;
}

QAnyStringView RawRows::view(const Text &text) const
{
    const char *data = m_texts.data() + text.offset;
    switch (text.encoding) {
    case Encoding::Utf16:
        return QStringView(reinterpret_cast<const char16_t *>(data), text.size);
    case Encoding::Latin1:
        return QLatin1StringView(data, text.size);
    case Encoding::Utf8:
        break;
    }
    return QUtf8StringView(data, text.size);
}

void RawRows::clear()
{
    m_rows.clear();
    m_used = 0;
}

void RawRows::append(const DocumentRow &row)
{
    Row raw;
    raw.inscricao = keep(row.inscricao);
    raw.serie = keep(row.serie);
    raw.participante = keep(row.participante);
    raw.numbers = row;
    // The copied views still point at the caller's text, which may be gone by the time row() is
    // called.
    raw.numbers.inscricao = raw.numbers.serie = raw.numbers.participante = QAnyStringView();
    m_rows.push_back(raw);
}

DocumentRow RawRows::row(int i) const
{
    const Row &raw = m_rows[size_t(i)];
    DocumentRow row = raw.numbers;
    row.inscricao = view(raw.inscricao);
    row.serie = view(raw.serie);
    row.participante = view(raw.participante);
    return row;
}
