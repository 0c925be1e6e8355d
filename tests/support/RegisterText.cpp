/*
 * Builds repeatable filler by stepping a 32-bit generator from a fixed seed, then cuts the last
 * line at the exact size.
 */
#include "RegisterText.h"

QByteArray RegisterText::make(qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + 64);
    quint32 state = 7;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        bytes.append("10IE-07A          2026010500000")
            .append(QByteArray::number(state % 100000))
            .append("1  J98765\r\n");
    }
    bytes.truncate(size);
    return bytes;
}
