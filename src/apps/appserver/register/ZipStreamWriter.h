#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <deque>
#include <future>
#include <memory>
#include <vector>

// A ZIP archive of one deflated entry, written in one pass while its content is written into this
// device. The content is cut into blocks that are deflated on a shared pool of threads, each block an
// independent raw deflate stream ended by a sync flush, the last one finished: joined in order they make
// one ordinary deflate stream, and their CRC-32s combine into the entry's. Where each block begins goes
// into the central directory (BlockIndex), so a reader can inflate them at once too. The archive device
// must be seekable (the local header is completed at the end).
class ZipStreamWriter : public QIODevice
{
public:
    struct Options
    {
        int level = 6;                               // zlib's default, as zip's
        qsizetype blockSize = qsizetype{256} * 1024; // content per parallel block
        bool parallel = true; // false: deflate on the writing thread as the content comes
    };

    ZipStreamWriter(QIODevice *archive, QString entryName, Options options);
    ZipStreamWriter(QIODevice *archive, QString entryName);
    ~ZipStreamWriter() override;

    // Writes the local header and opens this device for writing.
    bool start();
    // Deflates what is left, then completes the header and writes the central directory.
    bool finish();
    // Portuguese, for the user; the cause goes to the log.
    QString failure() const { return m_failure; }

    qint64 contentSize() const { return m_contentSize; }

    struct Block;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool submit(bool last);
    bool writeOut(Block &block);
    bool drain(std::size_t keep);
    std::unique_ptr<Block> spareBlock();
    bool fail(const char *why);
    bool put(const QByteArray &bytes);

    QIODevice *m_archive;
    QString m_entryName;
    Options m_options;
    QString m_failure;
    QByteArray m_block;
    std::deque<std::future<std::unique_ptr<Block>>> m_inFlight;
    std::vector<std::unique_ptr<Block>> m_spare;
    std::unique_ptr<struct InlineDeflate> m_inline;
    QList<quint32> m_packedSizes; // deflated bytes of each block written
    quint32 m_crc = 0;
    qint64 m_contentSize = 0;
    qint64 m_compressedSize = 0;
    qint64 m_dataStart = 0;
    quint16 m_dosTime = 0;
    quint16 m_dosDate = 0;
    bool m_failed = false;
};
