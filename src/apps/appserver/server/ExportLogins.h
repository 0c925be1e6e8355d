#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The FTP logins of the exports: one for each export, named by its folder, with a password made for it
// alone, kept as crypt(3) SHA-512 hashes in a password file ("login:hash" lines, as PAM's pwdfile module
// and the stack's FTP server read it). The file is rewritten whole on each change (a new file beside it,
// then renamed over it), owner-only: the FTP daemon checks logins as root. Network thread only.
class ExportLogins
{
public:
    explicit ExportLogins(QString file);

    // Empties the file: the exports of an earlier run are forgotten, so are their logins.
    bool reset(QString &error);
    // Takes the logins the file holds now (none when it does not exist), so that the next change keeps
    // them: for a second writer beside the running server. False, with error (Portuguese), for a file
    // that cannot be read or holds a line that is not "login:hash".
    bool load(QString &error);
    // A new login for token (never one used before: tokens are random); its password, or nullopt.
    std::optional<QString> add(const QString &token, QString &error);
    // The login stops working; false when the file could not be rewritten (error tells why).
    bool remove(const QString &token, QString &error);
    bool has(const QString &token) const { return m_hashes.contains(token); }
    qsizetype count() const { return m_hashes.size(); }

    static QByteArray hash(const QByteArray &password);

private:
    bool write(QString &error) const;

    QString m_file;
    QMap<QString, QByteArray> m_hashes;
};
