#pragma once

#include <QString>

class SettingsReader;

// A certificate pinned by its SHA-256, written in hex with or without colons and blanks.
namespace CertificateFingerprint {

// Lower case, without separators: the form the checks compare.
QString normalized(const QString &written);

// section's Fingerprint key as written; empty when absent. Refuses anything but 64 hex digits.
QString read(const SettingsReader &ini, const QString &section);

} // namespace CertificateFingerprint
