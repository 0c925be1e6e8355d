#pragma once

#include "DocumentRow.h"

#include <QAnyStringView>

#include <vector>

// Documents as a reader stepped them, copied out of the cursor's row so that another thread can format
// them: the texts of every row in one buffer, the numbers as they were. Rows are views into this batch.
class RawRows
{
public:
    static constexpr int Capacity = 1024;

    RawRows();
    void append(const DocumentRow &row);
    // Empty again, keeping the room taken.
    void clear();
    int size() const { return int(m_rows.size()); }
    bool full() const { return m_rows.size() >= Capacity; }
    // Valid while this batch lives and takes no more rows.
    DocumentRow row(int i) const;

private:
    enum class Encoding : quint8 { Utf8, Latin1, Utf16 };
    struct Text
    {
        std::size_t offset = 0;
        qsizetype size = 0; // in units of the encoding
        Encoding encoding = Encoding::Utf8;
    };
    struct Row
    {
        Text inscricao;
        Text serie;
        Text participante;
        DocumentRow numbers; // the texts left empty
    };

    Text keep(QAnyStringView text);
    void put(const void *data, std::size_t bytes);
    QAnyStringView view(const Text &text) const;

    std::vector<Row> m_rows;
    std::vector<char> m_texts; // room kept between batches; m_used of it holds this batch's texts
    std::size_t m_used = 0;
};
