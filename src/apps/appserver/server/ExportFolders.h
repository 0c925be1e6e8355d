#pragma once

#include "ServerStore.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class ExportLogins;

// Private folders under the export root, one per generation, named by 128 random bits so that nobody
// can guess another user's. Who owns each live export is in the server's tables, so that every server
// sharing them (and a restarted one) can confirm, expire and clean up any of them. Used from the
// network thread only.
class ExportFolders
{
public:
    ExportFolders(QString root, int keepHours, ServerStore &store);

    // With logins, each generation gets an FTP login of its own, which goes with its folder or row.
    void setLogins(ExportLogins *logins) { m_logins = logins; }
    bool hasLogins() const { return m_logins != nullptr; }
    // The password of token's own login, made on first use by this server; nullopt when it cannot be
    // made or token is no ready export.
    std::optional<QString> loginPassword(const QString &token);
    // Every ready generation, whichever server made it.
    QList<Generation> generations() const { return m_store.readyExports(); }
    // Drops this server's logins of exports whose row another server removed.
    void dropOrphanLogins();

    // A new empty folder, recorded as being generated; its token, or nullopt when it cannot be made.
    std::optional<QString> create();
    // A new empty folder under root with a fresh token, recorded nowhere.
    static std::optional<QString> makeFolder(const QString &root);
    QString folder(const QString &token) const { return m_root + u'/' + token; }
    // Deletes a folder, all it holds and its row (a generation that failed, was cancelled or was
    // downloaded).
    void remove(const QString &token);

    // The generation in its folder is done and may be fetched.
    void remember(const Generation &generation);
    // The latest generation of that user under that name.
    std::optional<Generation> find(const QString &user, const QString &name) const;
    std::optional<Generation> byToken(const QString &token) const;
    // Drops the row only: whoever writes the folder removes it.
    void forget(const QString &token);

    // Removes exports older than the keep time and those of servers that stopped while generating;
    // how many went.
    int expire();

    static bool isToken(const QString &name);

private:
    void dropLogin(const QString &token);

    QString m_root;
    qint64 m_keepSecs;
    ServerStore &m_store;
    ExportLogins *m_logins = nullptr;
    QHash<QString, QString> m_passwords; // token: its login's password, never logged
};
