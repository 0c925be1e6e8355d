#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct UserRecord
{
    QString name;
    QString hash; // Argon2id, libsodium's crypto_pwhash_str form
    bool enabled = true;
    QStringList companies; // empty: every company
    bool mayExport(const QString &company) const
    {
        return companies.isEmpty() || companies.contains(company);
    }
};

// One line of the audit: a generation, a download confirmation (DelArquivo), a refused login or a login
// limit set or lifted.
struct AuditEntry
{
    QDateTime time;
    QString event; // "generation", "download", "login", "limit"
    QString user;
    QString peer;
    QString company;
    QString tax;
    QString registration;
    QDate firstDay;
    QDate lastDay;
    QString file;
    qint64 size = -1; // -1: no file
    QString sha256;
    QString outcome;
};

// The server's own SQLite database: its users and the append-only audit. One object per thread.
class ServerStore
{
public:
    explicit ServerStore(QString path);
    ~ServerStore();
    ServerStore(const ServerStore &) = delete;
    ServerStore &operator=(const ServerStore &) = delete;

    // Opens (creating it owner-only when missing) and sets up the tables; refuses a file open to others.
    bool open(QString &error);

    std::optional<UserRecord> user(const QString &name) const;
    QList<UserRecord> users() const;
    bool addUser(const UserRecord &user, QString &error);
    bool setEnabled(const QString &name, bool enabled, QString &error);

    // User names whose password checks are slowed after failures, with when that began; the running
    // server writes them, the administrator lifts them.
    bool setLimited(const QString &name, bool limited, QString &error);
    std::optional<QDateTime> limitedSince(const QString &name) const;

    bool append(const AuditEntry &entry, QString &error);
    QList<AuditEntry> audit(const QDateTime &since = {}) const;

private:
    QString m_path;
    QString m_connection;
};
