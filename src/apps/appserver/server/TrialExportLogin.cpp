/*
 * Makes a temporary export folder with a small file and a login for it, and takes them away again.
 * make() works in the order folder, file, login, and undo() reads from m_token and m_password how
 * far it got: a token means a folder exists, a password means a login was written. The destructor
 * calls undo() too, which does nothing after an earlier one.
 */
#include "TrialExportLogin.h"

#include "ExportFolders.h"
#include "PasswordHash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

// m_logins is built from the member, not the parameter, which has been moved from by then;
// m_loginFile must stay declared before it.
TrialExportLogin::TrialExportLogin(QString exportFolder, QString loginFile)
    : m_exportFolder(std::move(exportFolder)), m_loginFile(std::move(loginFile)), m_logins(m_loginFile)
{
}

TrialExportLogin::~TrialExportLogin()
{
    QString ignored;
    undo(ignored);
}

QString TrialExportLogin::fileName()
{
    return QStringLiteral("redf-check.txt");
}

bool TrialExportLogin::make(QString &error)
{
    if (!PasswordHash::initialize()) {
        error = QStringLiteral("não foi possível iniciar a biblioteca libsodium");
        return false;
    }
    // Noted before a login is added, since afterwards undo() could not tell a file that was
    // already there from one made for this check.
    m_fileExisted = QFileInfo::exists(m_loginFile);
    if (!m_logins.load(error))
        return false;
    const std::optional<QString> token = ExportFolders::makeFolder(m_exportFolder);
    if (!token) {
        error = QStringLiteral("não foi possível criar uma pasta de teste em %1").arg(m_exportFolder);
        return false;
    }
    // Stored before anything is written, so that undo() can find the folder if a later step fails.
    m_token = *token;
    QSaveFile file(m_exportFolder + u'/' + m_token + u'/' + fileName());
    if (!file.open(QIODevice::WriteOnly) || file.write("redf-appserver check\n") < 0 || !file.commit()) {
        error = QStringLiteral("não foi possível gravar um arquivo de teste em %1: %2")
                    .arg(m_exportFolder + u'/' + m_token, file.errorString());
        // A separate string keeps the message about the first failure. The password is still empty
        // here, so undo() removes the folder and leaves the login file alone.
        QString ignored;
        undo(ignored);
        return false;
    }
    QString addError;
    const std::optional<QString> password = m_logins.add(m_token, addError);
    if (!password) {
        error = QStringLiteral("não foi possível gravar um login de teste: %1").arg(addError);
        QString ignored;
        undo(ignored);
        return false;
    }
    m_password = *password;
    return true;
}

bool TrialExportLogin::undo(QString &error)
{
    if (m_token.isEmpty())
        return true;
    bool removed = true;
    if (!m_password.isEmpty()) {
        // The running server may have rewritten the file since: its logins stay.
        QString why;
        m_logins.load(why); // unreadable now: what it held before is the best guess
        // The file is deleted only if it was absent before and holds nothing but the trial login.
        // If the server added one meanwhile, the count is 2 and just the trial's login is removed.
        if (!m_fileExisted && m_logins.has(m_token) && m_logins.count() == 1) {
            QFile file(m_loginFile);
            removed = file.remove();
            why = file.errorString();
        } else {
            removed = m_logins.remove(m_token, why);
        }
        if (!removed)
            error = QStringLiteral("o login de teste %1 ficou em %2 (%3); apague a linha dele")
                        .arg(m_token, m_loginFile, why);
        m_password.clear();
    }
    // The folder goes even when the login could not be removed. With both fields cleared, another
    // undo() returns true without trying again.
    QDir(m_exportFolder + u'/' + m_token).removeRecursively();
    m_token.clear();
    return removed;
}
