/*
 * Builds the shell environment around the REDF screen in a test process, drives the screen's
 * widgets and records what it shows. setUp has to succeed before open and step are used, because
 * it creates the window, database, data module, dialog observer and driver they rely on. open
 * creates the screen through IniProc, and the global pair boIdCriado and frmRedf then tells the
 * other methods whether a screen exists. Scripted steps pass through run and step to the driver,
 * while the observers append to messages, lists and refusals. Failures come back as text, and an
 * empty string means success.
 */
#include "ScreenFixture.h"

#include "Cli_Dcl47213.h"
#include "ControlReader.h"
#include "EngineDatabase.h"
#include "Exception.h"
#include "ScopedDialogObserver.h"
#include "ScreenDriver.h"
#include "ScriptParser.h"
#include "TApplication.h"
#include "TBtnPesquisa.h"
#include "TDateEditPlus.h"
#include "TLookupDialog.h"
#include "TdtmDBGeral.h"
#include "TestDatabase.h"
#include "TfrmRedf.h"
#include "WebSettings.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QSettings>
#include <QTest>

extern "C" void IniProc();

ScreenFixture::ScreenFixture() : m_previousSettingsFile(WebSettings::settingsFile()) {}

ScreenFixture::~ScreenFixture()
{
    // The order matters. The driver goes first because its callbacks use the fixture, and the
    // screen closes while its window and data module still exist. The dialog observer outlives
    // closeScreen, so a message raised while closing is still recorded. m_database is a member, so
    // it is destroyed after this body, once m_data is gone.
    m_driver.reset();
    closeScreen();
    m_dialogs.reset();
    m_window.reset();
    m_application.reset();
    m_data.reset();
    WebSettings::setSettingsFile(m_previousSettingsFile);
    // The environment belongs to the whole process, so a PGOPTIONS left behind would also apply to
    // PostgreSQL connections opened by later tests.
    if (m_database && m_database->postgres())
        qunsetenv("PGOPTIONS");
}

QString ScreenFixture::settingsFile() const
{
    return m_dir.filePath(QStringLiteral("shell.ini"));
}

void ScreenFixture::writeSettings(int appServerPort, bool withPort)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("AppServer/Host"), QStringLiteral("127.0.0.1"));
    // Port 0 is written as 1, the port where nothing is expected to listen. Without withPort the
    // key is removed, since an earlier call may have stored one in the same file.
    if (withPort)
        settings.setValue(QStringLiteral("AppServer/Port"), appServerPort > 0 ? appServerPort : 1);
    else
        settings.remove(QStringLiteral("AppServer/Port"));
    settings.setValue(QStringLiteral("AppServer/ConnectTimeoutMs"), 3000);
    settings.setValue(QStringLiteral("AppServer/CallTimeoutMs"), 20000);
    settings.setValue(QStringLiteral("AppServer/Tls"), false); // the test servers speak plain TCP
    // An account already in the file stays there when appServerUser is empty, so set both fields
    // before the first write.
    if (!appServerUser.isEmpty()) {
        settings.setValue(QStringLiteral("AppServer/User"), appServerUser);
        settings.setValue(QStringLiteral("AppServer/PasswordFile"), appServerPasswordFile);
    }
    settings.sync();
}

QString ScreenFixture::setUp(const QString &engine, int appServerPort)
{
    m_window = std::make_unique<QMainWindow>();
    m_mdi = new QMdiArea(m_window.get());
    m_window->setCentralWidget(m_mdi);
    m_window->resize(1100, 700);
    m_application = std::make_unique<TApplication>();
    m_application->setMdiArea(m_mdi);
    m_data = std::make_unique<TdtmDBGeral>();

    // A database of the fixture's own (on PostgreSQL a schema, dropped when the fixture goes), so that
    // tests running at once do not meet.
    m_database = std::make_unique<EngineDatabase>(engine, QStringLiteral("screen"));
    // The schema runs before the fixture rows that need its tables. An error here or in open below
    // ends setUp before the driver exists.
    QString error =
        m_database->create({TestDatabase::projectFile(QStringLiteral("db/schema.sql")),
                            TestDatabase::projectFile(QStringLiteral("tests/support/screen/fixture.sql"))});
    if (!error.isEmpty())
        return error;
    m_database->aimNewConnections();
    try {
        m_data->open(m_database->settings<TDatabaseSettings>());
    } catch (const Exception &e) {
        return e.Message();
    }

    writeSettings(appServerPort);
    WebSettings::setSettingsFile(settingsFile());
    m_dialogs = std::make_unique<ScopedDialogObserver>([this](TMsgDlgType type, const QString &text) {
        messages.append({type, text});
    });
    // Both callbacks read boIdCriado and frmRedf at the time of the call, so the driver keeps
    // working after the screen is closed and opened again.
    m_driver = std::make_unique<ScreenDriver>(ScreenDriver::Host{
        [] { return boIdCriado ? static_cast<QWidget *>(frmRedf) : nullptr; }, [this] { activate(); }});
    m_driver->setListObserver([this](TLookupDialog &list) {
        lists << list.windowTitle() + u'|' + QString::number(list.rowCount());
    });
    m_driver->setRefusalObserver(
        [this](const QString &name, const QString &focused) { refusals << name + u'|' + focused; });
    m_window->show();
    activate();
    return QString();
}

void ScreenFixture::showRealDialogs()
{
    m_dialogs.reset();
}

void ScreenFixture::activate()
{
    m_window->activateWindow();
    QApplication::setActiveWindow(m_window.get());
    if (!QTest::qWaitForWindowActive(m_window.get()))
        qWarning("the test window did not become active");
    ScreenDriver::reactivate(*m_window, *m_mdi, boIdCriado ? frmRedf : nullptr);
}

TfrmRedf *ScreenFixture::open()
{
    // Cleared first, so that after a successful open no error from an earlier attempt remains.
    lastError.clear();
    try {
        IniProc();
    } catch (const Exception &e) {
        lastError = e.Message();
        return nullptr;
    } catch (const std::exception &e) {
        lastError = QString::fromUtf8(e.what());
        return nullptr;
    }
    QApplication::processEvents();
    activate();
    return frmRedf;
}

void ScreenFixture::closeScreen()
{
    if (boIdCriado && frmRedf) {
        frmRedf->frameWindow()->close();
        // processEvents alone does not carry out deleteLater requests, so the deferred deletions
        // are sent explicitly before the remaining events run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

QWidget *ScreenFixture::control(const QString &name) const
{
    if (!boIdCriado || !frmRedf)
        return nullptr;
    return frmRedf->findChild<QWidget *>(name);
}

QString ScreenFixture::focusedName() const
{
    return boIdCriado && frmRedf ? ControlReader::focusedControlName(frmRedf) : QString();
}

QString ScreenFixture::run(const QStringList &steps)
{
    // Stops at the first failing step; the later ones are not run.
    for (const QString &s : steps) {
        if (QString error = step(s); !error.isEmpty())
            return error;
    }
    return QString();
}

QString ScreenFixture::step(const QString &line)
{
    const auto failed = [&line](const QString &reason) -> QString {
        return line + QStringLiteral(": ") + reason;
    };
    if (line.startsWith(QLatin1StringView("set "))) {
        // The text is everything after the second blank, with its own blanks kept: "set edNome a
        // b" gives the name edNome and the text "a b". Without a text the control is emptied.
        const QString name = line.section(u' ', 1, 1);
        QWidget *target = control(name);
        // The month editor is tried first so that its text goes through SetText. A missing control
        // is a null target, which fails both casts and ends in the error.
        if (auto *month = qobject_cast<TDateEditPlus *>(target))
            month->SetText(line.section(u' ', 2));
        else if (auto *edit = qobject_cast<QLineEdit *>(target))
            edit->setText(line.section(u' ', 2));
        else
            return failed(QStringLiteral("no text control ") + name);
        ScreenDriver::settle();
        return QString();
    }
    const ScriptParser::Result parsed = ScriptParser::parse(line);
    if (!parsed.error.isEmpty())
        return failed(parsed.error);
    // A line the parser skips would do nothing, so it is reported as a failure rather than passing
    // unnoticed.
    if (parsed.skip)
        return failed(QStringLiteral("empty step"));
    if (const QString error = m_driver->execute(parsed.command); !error.isEmpty())
        return failed(error);
    return QString();
}
