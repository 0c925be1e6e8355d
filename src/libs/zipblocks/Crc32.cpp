/*
 * Computes the checksum with ISA-L's gzip CRC, starting from 0; a negative size counts as empty.
 */
#include "Crc32.h"

#include <isa-l/crc.h>

quint32 Crc32::of(const void *data, qint64 size)
{
    return update(0, data, size);
}

quint32 Crc32::update(quint32 crc, const void *data, qint64 size)
{
    return crc32_gzip_refl(crc, static_cast<const unsigned char *>(data), quint64(qMax<qint64>(size, 0)));
}
