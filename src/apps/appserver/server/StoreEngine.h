#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What differs between the engines that hold the server's tables: how they are reached, the steps of
// their schema, who may upgrade it, and how one server tells whether another is still running.
class StoreEngine
{
public:
    virtual ~StoreEngine() = default;

    // Names the store in messages: the SQLite file or the PostgreSQL database.
    virtual QString where() const = 0;
    // Adds the connection under that name and opens it.
    virtual bool connect(const QString &connection, QString &error) = 0;
    // One row with a true value when the version table exists where the connection looks for tables.
    virtual QString versionTableQuery() const = 0;
    // The statements that take the schema from version i to version i + 1, for each i from 0.
    virtual QList<QStringList> steps() const = 0;
    // Whether the serving server may create and upgrade the schema itself, or only "init" may.
    virtual bool upgradesWhenOpened() const = 0;
    // What opens the transaction of an upgrade, so that two upgrading at once wait for each other.
    virtual QStringList beginUpgrade() const = 0;
    // Marks this server as running for as long as its connection lasts; its instance number.
    virtual bool claimInstance(QSqlDatabase &db, qint64 &instance, QString &error) = 0;
    // Whether the server of another instance number still runs.
    virtual bool instanceAlive(QSqlDatabase &db, qint64 instance) const = 0;
};
