/*
 * Reads the [AppServer] section into a plain struct, with one routine behind both public readers.
 * They differ only in what an unreadable value does: stop the whole read, or leave that field at
 * its default and be recorded.
 */
#include "AppServerSettings.h"

#include "CertificateFingerprint.h"
#include "SettingsError.h"
#include "SettingsReader.h"

#include <algorithm>
#include <limits>

namespace {

QString section()
{
    return QStringLiteral("AppServer");
}

// Fields start at the defaults declared in the struct, and each is handed to its reader as the
// fallback for a missing key.
AppServerSettings readSection(const SettingsReader &ini, bool keepDefaults)
{
    AppServerSettings s;
    const QString name = section();
    // Each key on its own: with keepDefaults a value that cannot be read leaves only its own default.
    const auto take = [&](const QString &key, auto &field, const auto &read) {
        try {
            // The assignment happens only after read returns, so an exception leaves the field at
            // its default.
            field = read(key, field);
        } catch (const SettingsError &) {
            if (!keepDefaults)
                throw;
            // Fetched as plain text, so a value that failed as a number or boolean can still be
            // shown to the user.
            s.unreadable.insert(key, ini.text(name, key));
        }
    };
    constexpr int most = std::numeric_limits<int>::max();
    const auto text = [&](const QString &key, const QString &fallback) {
        return ini.text(name, key, fallback);
    };
    const auto path = [&](const QString &key, const QString &fallback) {
        return ini.path(name, key, fallback);
    };
    // The lower bound of 1 keeps zero and negative time-outs out of the accepted range.
    const auto timeout = [&](const QString &key, int fallback) {
        return ini.integer(name, key, fallback, 1, most);
    };

    take(QStringLiteral("Host"), s.host, text);
    // The default 0 lies outside the range 1 to 65535, so it stays free to mean that no port was
    // given.
    take(QStringLiteral("Port"), s.port,
         [&](const QString &key, int fallback) { return ini.integer(name, key, fallback, 1, 65535); });
    take(QStringLiteral("ConnectTimeoutMs"), s.connectTimeoutMs, timeout);
    take(QStringLiteral("CallTimeoutMs"), s.callTimeoutMs, timeout);
    take(QStringLiteral("User"), s.user, text);
    take(QStringLiteral("PasswordFile"), s.passwordFile, path);
    take(QStringLiteral("Tls"), s.tls,
         [&](const QString &key, bool fallback) { return ini.boolean(name, key, fallback); });
    take(QStringLiteral("CaFile"), s.caFile, path);
    // Both arguments are ignored because the shared reader knows its own key. The text is kept as
    // written, so it must go through normalizedFingerprint before a comparison.
    take(QStringLiteral("Fingerprint"), s.fingerprint,
         [&](const QString &, const QString &) { return CertificateFingerprint::read(ini, name); });
    return s;
}

} // namespace

AppServerSettings AppServerSettings::read(const SettingsReader &ini)
{
    return readSection(ini, false);
}

AppServerSettings AppServerSettings::readKeepingDefaults(const SettingsReader &ini)
{
    return readSection(ini, true);
}

QString AppServerSettings::normalizedFingerprint(const QString &written)
{
    return CertificateFingerprint::normalized(written);
}
