#pragma once

#include <QByteArray>
#include <QString>

// What the application server says the archive is: its size and SHA-256, from the optional third
// element of GetConnectString ("Size=<decimal bytes>&Sha256=<64 hex>"). Older servers send nothing; a
// text of another form is the caller's to ignore (ok false), the archive then checked as without one.
struct ArchiveExpectation
{
    qint64 size = -1;  // -1: not announced
    QByteArray sha256; // lowercase hex; empty: not announced

    bool isAnnounced() const { return size >= 0; }

    // An empty text announces nothing; ok is false for anything but both items, once each, well formed.
    static ArchiveExpectation parse(const QString &text, bool *ok);
};
