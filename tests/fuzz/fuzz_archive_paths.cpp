// The names an archive's entries carry, and the typed name: what the extraction accepts stays inside
// the target folder, and a name the screen lets through is one the extraction accepts (a hidden one as
// the register only).
#include "ArchivePath.h"
#include "FileNameRule.h"
#include "FuzzCheck.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    bool ok = false;
    const QString relative = ArchivePath::normalized(name, &ok);
    if (ok) {
        FUZZ_CHECK(!relative.startsWith(u'/'));
        FUZZ_CHECK(!relative.contains(u'\\') && !relative.contains(u':'));
        if (!relative.isEmpty()) {
            for (const QString &segment : relative.split(u'/')) {
                FUZZ_CHECK(!segment.isEmpty());
                FUZZ_CHECK(segment != u"." && segment != u"..");
            }
        }
        bool again = false;
        FUZZ_CHECK(ArchivePath::normalized(relative.isEmpty() ? QStringLiteral(".") : relative, &again) ==
                       relative &&
                   again);
    }
    if (FileNameRule::problem(name).isEmpty()) {
        FUZZ_CHECK(FileNameRule::entryProblem(name).isEmpty() || name.startsWith(u'.'));
        FUZZ_CHECK(ok && relative == name);
        FUZZ_CHECK(name.size() <= FileNameRule::MaxTypedLength);
    }
    return 0;
}
