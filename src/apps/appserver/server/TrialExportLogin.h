#pragma once

#include "ExportLogins.h"

#include <QString>

// A throw-away export for the check: a folder under the export root holding one small file, and an FTP
// login of its own in the login file, made by the same code as the server's exports. Undone when it
// goes, so that the login file ends as it was (absent, if it was) whatever the check found.
class TrialExportLogin
{
public:
    TrialExportLogin(QString exportFolder, QString loginFile);
    ~TrialExportLogin();
    TrialExportLogin(const TrialExportLogin &) = delete;
    TrialExportLogin &operator=(const TrialExportLogin &) = delete;

    // The folder, its file and its login; false with error (Portuguese) when one cannot be made, and
    // nothing is left then.
    bool make(QString &error);
    QString login() const { return m_token; }
    QString password() const { return m_password; }
    // The name of the file in the login's folder.
    static QString fileName();

    // Removes the login (keeping those the running server wrote meanwhile) and the folder; false with
    // error when the login could not be removed.
    bool undo(QString &error);

private:
    QString m_exportFolder;
    QString m_loginFile;
    ExportLogins m_logins;
    bool m_fileExisted = false;
    QString m_token;
    QString m_password;
};
