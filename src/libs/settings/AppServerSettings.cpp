#include "AppServerSettings.h"

#include "SettingsError.h"
#include "SettingsReader.h"

#include <algorithm>
#include <limits>

namespace {

QString section()
{
    return QStringLiteral("AppServer");
}

QString fingerprint(const SettingsReader &ini, const QString &key)
{
    const QString written = ini.text(section(), key);
    const QString digits = AppServerSettings::normalizedFingerprint(written);
    const bool sha256 = digits.size() == 64 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                            return c.isDigit() || (c >= u'a' && c <= u'f');
                        });
    if (!digits.isEmpty() && !sha256)
        ini.refuse(section(), key,
                   QStringLiteral("esperado o SHA-256 do certificado, 64 dígitos hexadecimais"));
    return written;
}

AppServerSettings readSection(const SettingsReader &ini, bool keepDefaults)
{
    AppServerSettings s;
    const QString name = section();
    // Each key on its own: with keepDefaults a value that cannot be read leaves only its own default.
    const auto take = [&](const QString &key, auto &field, const auto &read) {
        try {
            field = read(key, field);
        } catch (const SettingsError &) {
            if (!keepDefaults)
                throw;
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
    const auto timeout = [&](const QString &key, int fallback) {
        return ini.integer(name, key, fallback, 1, most);
    };

    take(QStringLiteral("Host"), s.host, text);
    take(QStringLiteral("Port"), s.port,
         [&](const QString &key, int fallback) { return ini.integer(name, key, fallback, 1, 65535); });
    take(QStringLiteral("ConnectTimeoutMs"), s.connectTimeoutMs, timeout);
    take(QStringLiteral("CallTimeoutMs"), s.callTimeoutMs, timeout);
    take(QStringLiteral("User"), s.user, text);
    take(QStringLiteral("PasswordFile"), s.passwordFile, path);
    take(QStringLiteral("Tls"), s.tls,
         [&](const QString &key, bool fallback) { return ini.boolean(name, key, fallback); });
    take(QStringLiteral("CaFile"), s.caFile, path);
    take(QStringLiteral("Fingerprint"), s.fingerprint,
         [&](const QString &key, const QString &) { return fingerprint(ini, key); });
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
    return written.toLower().remove(u':').remove(u' ');
}
