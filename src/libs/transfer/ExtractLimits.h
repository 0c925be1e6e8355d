#pragma once

#include <QtGlobal>

// Caps against archives that unpack into far more than they hold (zip bombs) or into trees no system
// can hold.
struct ExtractLimits
{
    qint64 maxEntries = 10000;
    qint64 maxTotalBytes = qint64(2) * 1024 * 1024 * 1024;
    // Unpacked bytes per packed byte, for each entry and for the whole archive.
    double maxRatio = 200.0;
    // Ratios are judged only past this many unpacked bytes: small, very repetitive files are normal.
    qint64 ratioFloorBytes = qint64{1024} * 1024;
    // Folders an entry may lie in, bytes (UTF-8) of one name and of a whole entry path.
    int maxDepth = 32;
    int maxNameBytes = 255;
    int maxPathBytes = 1024;

    bool ratioExceeded(qint64 unpacked, qint64 packed) const
    {
        return unpacked > ratioFloorBytes && double(unpacked) > maxRatio * double(qMax<qint64>(packed, 1));
    }
};
