#pragma once

#include "DatabaseSettings.h"
#include "InhouseExport.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

// One access path of the shared data module. Both paths lead to the same Qt Sql connection; they exist
// because the queries name all three.
class INHOUSE_EXPORT TADOConnection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};
class INHOUSE_EXPORT TIBDatabase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};
class INHOUSE_EXPORT TIBTransaction : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

// The connection settings under the name the screen's code uses.
using TDatabaseSettings = DatabaseSettings;

// The host shell's shared data module: the company database connection.
class INHOUSE_EXPORT TdtmDBGeral : public QObject
{
    Q_OBJECT
public:
    explicit TdtmDBGeral(QObject *parent = nullptr);
    ~TdtmDBGeral() override;

    // Opens the connection; raises EDatabaseError with a message for the user when it cannot.
    void open(const TDatabaseSettings &settings);
    void close();
    bool isOpen() const;

    // The Qt Sql connection all queries run on (invalid while closed).
    QSqlDatabase database() const;

    TADOConnection *adcGeral;
    TIBDatabase *dtbGeral;
    TIBTransaction *ibtGeral;

signals:
    // Before the connection closes: queries drop their results so none outlives it.
    void aboutToClose();

private:
    QString m_connectionName;
};

// The one shared data module; the host shell creates it (nullptr until then).
extern INHOUSE_EXPORT TdtmDBGeral *dtmDBGeral;
