#pragma once

#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

// Reads an INI settings file strictly: an absent or empty key gives the caller's default, but a value
// that is there and cannot be read (a port that is not a number, "Epsv=maybe", a time-out of -3)
// raises SettingsError naming the file, the section, the key and the value. Never a silent default.
class SettingsReader
{
public:
    // Raises SettingsError when the file does not exist or cannot be read.
    explicit SettingsReader(const QString &file);
    ~SettingsReader();
    SettingsReader(const SettingsReader &) = delete;
    SettingsReader &operator=(const SettingsReader &) = delete;

    QString file() const { return m_file; }     // absolute
    QString folder() const { return m_folder; } // the file's folder: where relative paths start

    bool has(const QString &section, const QString &key) const; // present and not empty
    QString text(const QString &section, const QString &key, const QString &fallback = {}) const;
    // A whole number from minimum to maximum.
    int integer(const QString &section, const QString &key, int fallback, int minimum, int maximum) const;
    // The same for sizes in bytes and other numbers past the range of int.
    qint64 integer64(const QString &section, const QString &key, qint64 fallback, qint64 minimum,
                     qint64 maximum) const;
    // true/false (also yes/no, on/off, 1/0), in any letter case.
    bool boolean(const QString &section, const QString &key, bool fallback) const;
    // A path; a relative one is relative to the settings file's folder. Empty when absent and no fallback.
    QString path(const QString &section, const QString &key, const QString &fallback = {}) const;

    // The secret in the owner-only file that section/key names (a relative path as for path()); empty
    // when the key is absent. Raises SettingsError naming the key and the file, never the secret.
    QString secret(const QString &section, const QString &key) const;

    // Raises SettingsError for the first section or key of the file that no read above asked for and
    // that alsoKnown ("Section/Key") does not name, naming the file, the section and the key and, when
    // one is close, the known key (or section) it was probably meant to be. Call it after every read.
    void rejectUnknown(const QStringList &alsoKnown = {}) const;

    // Raises SettingsError for the value of section/key with the reason ("esperado ...").
    [[noreturn]] void refuse(const QString &section, const QString &key, const QString &reason) const;

    // The error text for a value that cannot be read.
    static QString valueError(const QString &file, const QString &section, const QString &key,
                              const QString &value, const QString &reason);

private:
    QString raw(const QString &section, const QString &key) const;

    QString m_file;
    mutable QSet<QString> m_asked; // "Section/Key", as the reads above asked for them
    QString m_folder;
    std::unique_ptr<QSettings> m_ini;
};
