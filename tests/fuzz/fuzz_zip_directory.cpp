// The central directory of a ZIP archive, read from the file's end, and the block indexes it may carry.
#include "BlockIndex.h"
#include "FuzzCheck.h"
#include "ZipDirectory.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // QByteArray copies the input here, and QBuffer keeps only a pointer to that copy, so bytes
    // must outlive file.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    constexpr qint64 maxEntries = 64;
    const ZipDirectory directory = ZipDirectory::read(file, maxEntries);
    // A failed read must not hand out a partial list of names. Both may be empty, as for an
    // archive without entries.
    FUZZ_CHECK(directory.error.isEmpty() || directory.names.isEmpty());
    FUZZ_CHECK(directory.names.size() <= maxEntries);
    for (const QByteArray &name : directory.names)
        FUZZ_CHECK(!name.contains('\0'));
    // Names and records are parallel lists: the same position means the same entry.
    FUZZ_CHECK(directory.records.size() == directory.names.size());
    for (const ZipDirectory::Record &record : directory.records) {
        BlockIndex index;
        // Any result other than Found leaves no index to check, so the entry is passed over.
        if (BlockIndex::find(record.extra, &index) != BlockIndex::Lookup::Found)
            continue;
        FUZZ_CHECK(index.count() > 0 && index.blockSize() > 0 &&
                   index.blockSize() <= BlockIndex::MaxBlockBytes);
        // The mask clears the top bit, so the values given to describes() are never negative.
        if (index.describes(qint64(record.size & 0x7fffffffffffffff),
                            qint64(record.packedSize & 0x7fffffffffffffff))) {
            qint64 content = 0;
            // The blocks must cover the entry exactly, with no gap or overlap: for an entry of 10
            // bytes, blocks of 4, 4 and 2 would pass.
            for (qsizetype i = 0; i < index.count(); ++i) {
                FUZZ_CHECK(index.contentBytes(i, qint64(record.size)) >= 0);
                content += index.contentBytes(i, qint64(record.size));
            }
            FUZZ_CHECK(content == qint64(record.size));
        }
    }
    return 0;
}
