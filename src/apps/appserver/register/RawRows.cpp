#include "RawRows.h"

#include <QString>
#include <QStringView>
#include <QUtf8StringView>

#include <type_traits>

RawRows::RawRows()
{
    m_rows.reserve(Capacity);
    m_texts.reserve(qsizetype(Capacity) * 48);
}

RawRows::Text RawRows::keep(QAnyStringView text)
{
    Text kept;
    kept.size = text.size();
    text.visit([this, &kept](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>) {
            // At an even offset, so that the view stays aligned.
            if (m_texts.size() % 2 != 0)
                m_texts.append('\0');
            kept.encoding = Encoding::Utf16;
        } else if constexpr (std::is_same_v<View, QLatin1StringView>)
            kept.encoding = Encoding::Latin1;
        else
            kept.encoding = Encoding::Utf8;
        kept.offset = m_texts.size();
        m_texts.append(reinterpret_cast<const char *>(view.data()),
                       view.size() * qsizetype(sizeof(*view.data())));
    });
    return kept;
}

QAnyStringView RawRows::view(const Text &text) const
{
    const char *data = m_texts.constData() + text.offset;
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
    m_texts.resize(0);
}

void RawRows::append(const DocumentRow &row)
{
    Row raw;
    raw.inscricao = keep(row.inscricao);
    raw.serie = keep(row.serie);
    raw.participante = keep(row.participante);
    raw.numbers = row;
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
