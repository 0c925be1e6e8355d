#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One finished generation, kept until it is confirmed downloaded (DelArquivo) or expires.
struct Generation
{
    QString token; // the folder's name under the export root
    QString user;
    QString name; // the file name given to GetRegistro
    QString company;
    QString tax;
    QString registration;
    QDate firstDay;
    QDate lastDay;
    qint64 size = 0;
    QString sha256; // of the archive, lowercase hex
    QDateTime created;
    QString ftpPassword; // of its own FTP login, once handed out (never logged)
};

class ExportLogins;

// Private folders under the export root, one per generation, named by 128 random bits so that nobody
// can guess another user's. Used from the network thread only.
class ExportFolders
{
public:
    ExportFolders(QString root, int keepHours);

    // With logins, each generation gets an FTP login of its own, which goes with its folder.
    void setLogins(ExportLogins *logins) { m_logins = logins; }
    bool hasLogins() const { return m_logins != nullptr; }
    // The password of token's own login, made on first use; nullopt when it cannot be made.
    std::optional<QString> loginPassword(const QString &token);
    const QList<Generation> &generations() const { return m_generations; }

    // A new empty folder; its token, or nullopt when it cannot be made.
    std::optional<QString> create();
    QString folder(const QString &token) const { return m_root + u'/' + token; }
    // Deletes a folder and all it holds (a generation that failed, was cancelled or was downloaded).
    void remove(const QString &token);

    void remember(const Generation &generation);
    // The latest generation of that user under that name.
    std::optional<Generation> find(const QString &user, const QString &name) const;
    std::optional<Generation> byToken(const QString &token) const;

    // Removes folders older than the keep time; how many went.
    int expire();

    static bool isToken(const QString &name);

private:
    void forget(const QString &token);

    QString m_root;
    qint64 m_keepSecs;
    QList<Generation> m_generations;
    ExportLogins *m_logins = nullptr;
};
