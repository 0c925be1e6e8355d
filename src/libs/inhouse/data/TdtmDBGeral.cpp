/*
 * Owns the one named Qt Sql connection that the queries share and publishes itself through the
 * global dtmDBGeral. open closes what was there, checks the driver, registers the connection,
 * configures it and opens it; a failure after registration removes the name again. close first
 * emits aboutToClose so that queries release their results, then closes and unregisters. No
 * QSqlDatabase handle is kept as a member, because Qt wants every handle gone before a connection
 * is removed.
 */
#include "TdtmDBGeral.h"

#include "Exception.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>

TdtmDBGeral *dtmDBGeral = nullptr;

namespace {

QString newConnectionName()
{
    static QAtomicInt counter;
    // The first module gets "redf-dtmDBGeral-1", the next "-2". Distinct names keep one module
    // from replacing another's connection in Qt's global registry.
    return QStringLiteral("redf-dtmDBGeral-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

void configure(QSqlDatabase &db, const TDatabaseSettings &settings)
{
    if (settings.driver == QLatin1String("QSQLITE")) {
        // Qt would create a missing file; the screen only reads, so a missing file is a wrong setting.
        if (!QFileInfo(settings.name).isFile())
            throw EDatabaseError(QStringLiteral("Banco de dados não encontrado: %1.").arg(settings.name));
        db.setDatabaseName(settings.name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        return;
    }
    db.setDatabaseName(settings.name);
    db.setHostName(settings.host);
    // A port of 0 or less is not set, which leaves the choice to the driver.
    if (settings.port > 0)
        db.setPort(settings.port);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=redf"));
}

} // namespace

TdtmDBGeral::TdtmDBGeral(QObject *parent)
    : QObject(parent), adcGeral(new TADOConnection(this)), dtbGeral(new TIBDatabase(this)),
      ibtGeral(new TIBTransaction(this)), m_connectionName(newConnectionName())
{
    adcGeral->setObjectName(QStringLiteral("adcGeral"));
    dtbGeral->setObjectName(QStringLiteral("dtbGeral"));
    ibtGeral->setObjectName(QStringLiteral("ibtGeral"));
    setObjectName(QStringLiteral("dtmDBGeral"));
    // The module constructed last becomes the shared one.
    dtmDBGeral = this;
}

TdtmDBGeral::~TdtmDBGeral()
{
    close();
    // Clears the pointer only if it still names this module, so destroying an older one does not
    // unset its successor.
    if (dtmDBGeral == this)
        dtmDBGeral = nullptr;
}

void TdtmDBGeral::open(const TDatabaseSettings &settings)
{
    close();
    // Both checks come before addDatabase, so a refused driver leaves nothing registered.
    if (settings.driver != QLatin1String("QSQLITE") && settings.driver != QLatin1String("QPSQL"))
        throw EDatabaseError(
            QStringLiteral("Tipo de banco de dados não suportado: %1.").arg(settings.driver));
    if (!QSqlDatabase::isDriverAvailable(settings.driver))
        throw EDatabaseError(
            QStringLiteral("Driver de banco de dados não instalado: %1.").arg(settings.driver));

    QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, m_connectionName);
    try {
        configure(db, settings);
    } catch (...) {
        // The local handle is emptied first: removeDatabase warns and leaves dependants unusable
        // if a handle still refers to the connection.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
    if (!db.open()) {
        // The text is read before the handle is dropped, as the error goes with it.
        const QString reason = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw EDatabaseError(
            QStringLiteral("Não foi possível conectar ao banco de dados %1: %2").arg(settings.name, reason));
    }
}

void TdtmDBGeral::close()
{
    // The name is registered only between open and close, so a repeated close, or the one at the
    // start of the first open, returns without emitting.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    emit aboutToClose();
    {
        // The inner block ends this handle's life before removeDatabase runs. The false argument
        // stops Qt from opening a closed connection just to fetch it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool TdtmDBGeral::isOpen() const
{
    // contains is asked first, so a name that is not registered is never looked up.
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase TdtmDBGeral::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}
