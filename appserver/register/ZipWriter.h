#pragma once

#include <QString>

class QIODevice;

// A ZIP archive of one deflated entry, written with libarchive.
class ZipWriter
{
public:
    // Writes into archive the entry entryName holding content from its current position to its end
    // (content must be random-access). error is Portuguese, for the user.
    static bool write(QIODevice *archive, const QString &entryName, QIODevice *content, QString *error);
};
