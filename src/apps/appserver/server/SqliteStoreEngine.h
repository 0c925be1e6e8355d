#pragma once

#include "StoreEngine.h"

#include <utility>

// The server's tables in a SQLite file of its own, owner-only. One server uses a file: any other
// instance number found in it is from an earlier run.
class SqliteStoreEngine : public StoreEngine
{
public:
    explicit SqliteStoreEngine(QString path) : m_path(std::move(path)) {}

    QString where() const override;
    bool connect(const QString &connection, QString &error) override;
    QString versionTableQuery() const override
    {
        return QStringLiteral(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'REDFSCHEMA'");
    }
    QList<QStringList> steps() const override;
    bool upgradesWhenOpened() const override { return true; }
    QStringList beginUpgrade() const override;
    bool claimInstance(QSqlDatabase &db, qint64 &instance, QString &error) override;
    bool instanceAlive(QSqlDatabase &, qint64) const override { return false; }

private:
    QString m_path;
};
