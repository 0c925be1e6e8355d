/*
 * Checks and normalizes certificate fingerprints for the settings readers, which share it so that
 * they accept the same spellings.
 */
#include "CertificateFingerprint.h"

#include "SettingsReader.h"

#include <algorithm>

namespace CertificateFingerprint {

QString normalized(const QString &written)
{
    return written.toLower().remove(u':').remove(u' ');
}

QString read(const SettingsReader &ini, const QString &section)
{
    const QString key = QStringLiteral("Fingerprint");
    QString written = ini.text(section, key);
    const QString digits = normalized(written);
    // Checked after normalizing, so the usual 95-character form, 64 digits and 31 colons, passes
    // in either letter case.
    const bool sha256 = digits.size() == 64 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                            return c.isDigit() || (c >= u'a' && c <= u'f');
                        });
    if (!digits.isEmpty() && !sha256)
        ini.refuse(section, key,
                   QStringLiteral("esperado o SHA-256 do certificado, 64 dígitos hexadecimais"));
    // Returns the original spelling; callers that compare must normalize it themselves.
    return written;
}

} // namespace CertificateFingerprint
