#pragma once

#include "DatabaseSettings.h"
#include "StoreEngine.h"

#include <utility>

// The server's tables in the company's PostgreSQL database, shared by every server that names it.
// Only "init" creates or upgrades them, as the role that owns them; a serving server checks the
// version. A running server holds a session advisory lock on its instance number, which PostgreSQL
// lets go when its connection ends, however the server ended.
class PgStoreEngine : public StoreEngine
{
public:
    explicit PgStoreEngine(DatabaseSettings database) : m_database(std::move(database)) {}

    QString where() const override;
    bool connect(const QString &connection, QString &error) override;
    QString versionTableQuery() const override
    {
        return QStringLiteral("SELECT to_regclass('redfschema') IS NOT NULL");
    }
    QList<QStringList> steps() const override;
    bool upgradesWhenOpened() const override { return false; }
    QStringList beginUpgrade() const override;
    bool claimInstance(QSqlDatabase &db, qint64 &instance, QString &error) override;
    bool instanceAlive(QSqlDatabase &db, qint64 instance) const override;

private:
    DatabaseSettings m_database;
};
