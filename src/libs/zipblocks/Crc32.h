#pragma once

#include <QtGlobal>

// The CRC-32 of ZIP entries, through ISA-L's folding with carry-less multiplication: several times
// zlib's speed over a register of hundreds of megabytes, the same value.
class Crc32
{
public:
    static quint32 of(const void *data, qint64 size);
    // Continues crc, the CRC-32 of what came before, over data.
    static quint32 update(quint32 crc, const void *data, qint64 size);
};
