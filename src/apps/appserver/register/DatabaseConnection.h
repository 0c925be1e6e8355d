#pragma once

#include "RegistroService.h"

#include <QSqlDatabase>
#include <QString>

// A read-only connection of its own for one call on the calling thread: Qt's connections may not be
// shared between threads. Removed from Qt's registry when it goes out of scope.
class DatabaseConnection
{
public:
    explicit DatabaseConnection(const DatabaseSettings &settings);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // error: the driver's text, for the log and the user's message (it never holds the password).
    bool open(QString &error);
    QSqlDatabase database() const;

private:
    DatabaseSettings m_settings;
    QString m_name;
};
