// The central directory of a ZIP archive, read from the file's end.
#include "FuzzCheck.h"
#include "ZipDirectory.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    constexpr qint64 maxEntries = 64;
    const ZipDirectory directory = ZipDirectory::read(file, maxEntries);
    FUZZ_CHECK(directory.error.isEmpty() || directory.names.isEmpty());
    FUZZ_CHECK(directory.names.size() <= maxEntries);
    for (const QByteArray &name : directory.names)
        FUZZ_CHECK(!name.contains('\0'));
    return 0;
}
