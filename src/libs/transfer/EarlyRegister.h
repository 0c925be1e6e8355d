#pragma once

#include "ArchiveArrival.h"
#include "BlockInflater.h"
#include "ExtractLimits.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace StagingFolder {
class Folder;
}

// Unpacks the register of an archive while the archive still downloads. The archive's last bytes, fetched
// first, say where the register's independent blocks lie; each block is inflated as soon as the download
// has written it, into a staging folder of this object's own. The extraction adopts the result only when
// the whole archive on disk describes the register exactly as those bytes did, and otherwise discards it
// and unpacks as it always does: nothing read early counts unless the finished archive confirms it.
class EarlyRegister
{
public:
    EarlyRegister(QString baseDir, QString registerName, ExtractLimits limits = {});
    ~EarlyRegister(); // threads at work stop; the staging folder goes unless adopted and moved
    EarlyRegister(const EarlyRegister &) = delete;
    EarlyRegister &operator=(const EarlyRegister &) = delete;

    // The download's side, in this order. How many of the last bytes of an archive of size bytes are
    // wanted before the rest (0: none, too small to gain).
    qint64 tailWanted(qint64 size) const;
    void takeTail(QByteArray tail, qint64 size);
    // The file the archive is written to, before its first byte.
    void landing(const QString &file);
    // The file holds its first bytes bytes; called on the thread that writes it.
    void landed(qint64 bytes);
    // No more bytes come, whatever the outcome.
    void ended();

    // The register's blocks are being unpacked (the archive's end described them).
    bool isUnderway() const { return m_inflater != nullptr; }

    // The extraction's side. The staging folder in which the register described by entry is being
    // unpacked (its modification time aside), or empty when it is not.
    QString stagingFor(const BlockInflater::Entry &entry) const;
    // Waits for the register begun in stagingFor()'s folder and checks it whole.
    BlockInflater::Outcome finish(qint64 modified, const TransferControl &control,
                                  const std::function<void(qint64 packedDone)> &progress);
    // Stops the work and removes the staging folder (unless its contents were moved out already).
    void discard();
    QByteArray detail() const;

private:
    void begin();
    std::optional<BlockInflater::Entry> registerEntry() const;

    QString m_baseDir;
    QString m_registerName;
    ExtractLimits m_limits;
    QByteArray m_tail;
    qint64 m_size = -1;
    QString m_file;
    bool m_tried = false;
    qint64 m_landed = 0;
    ArchiveArrival m_arrival;
    std::unique_ptr<StagingFolder::Folder> m_staging;
    std::unique_ptr<BlockInflater> m_inflater; // last: stopped before the folder it writes in goes
};
