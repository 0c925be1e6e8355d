// GetConnectString's answer: the connection string, its address and the archive's description.
#include "ArchiveExpectation.h"
#include "ConnectString.h"
#include "FtpAddress.h"
#include "FuzzCheck.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// These characters end an item, so a value that still holds one means split() read past the item's
// end.
bool holdsSeparator(const QString &value)
{
    return value.contains(u'&') || value.contains(u'\r') || value.contains(u'\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ConnectString items = ConnectString::split(text);
    for (const QString *value : {&items.address, &items.login, &items.password, &items.path})
        FUZZ_CHECK(!holdsSeparator(*value));

    // A value written after a leading item is read back whole, whatever the rest holds.
    if (!holdsSeparator(items.login)) {
        // With the login "ana" this splits "Login=ana&" followed by the whole input. The input may
        // carry a Login of its own, so the check also requires the leading item to win over later
        // ones.
        const ConnectString again =
            ConnectString::split(QStringLiteral("Login=") + items.login + u'&' + text);
        FUZZ_CHECK(again.login == items.login);
    }

    const FtpAddress address = FtpAddress::parse(items.address);
    if (address.isValid()) {
        FUZZ_CHECK(address.port() > 0 && address.port() <= 65535);
        FUZZ_CHECK(!address.host().isEmpty());
        // In a URL '/' starts the path and '@' ends the user part. Either one inside the authority
        // would shift where the host is read.
        FUZZ_CHECK(!address.authority().contains('/') && !address.authority().contains('@'));
    }

    bool ok = false;
    const ArchiveExpectation expected = ArchiveExpectation::parse(text, &ok);
    // An accepted text may still announce nothing, so the field checks apply only when both
    // conditions hold.
    if (ok && expected.isAnnounced()) {
        FUZZ_CHECK(expected.size >= 0);
        // A SHA-256 digest has 32 bytes, hence 64 hexadecimal digits. Lower case is required as
        // well, so that a plain comparison with a lower-case digest works.
        FUZZ_CHECK(expected.sha256.size() == 64);
        FUZZ_CHECK(expected.sha256 == expected.sha256.toLower());
    }
    // A refused text must not leave a partly filled expectation that looks announced.
    if (!ok)
        FUZZ_CHECK(!expected.isAnnounced());
    return 0;
}
