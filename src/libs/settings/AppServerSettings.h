#pragma once

#include <QHash>
#include <QString>

class SettingsReader;

// Where the application server is and how the screen's connection reaches it: the [AppServer] section
// of the shell's settings file.
struct AppServerSettings
{
    QString host; // empty when absent
    int port = 0; // 0 when absent
    int connectTimeoutMs = 10000;
    int callTimeoutMs = 600000; // a register can take minutes
    QString user;
    QString passwordFile; // absolute; a file only its owner may read
    bool tls = true;
    QString caFile;      // absolute
    QString fingerprint; // the server certificate's SHA-256 as written (hex, colons and spaces allowed)
    // Keys whose value could not be read, each with that value: readKeepingDefaults() left them at their
    // defaults.
    QHash<QString, QString> unreadable;

    // Keys Host, Port, ConnectTimeoutMs, CallTimeoutMs, User, PasswordFile, Tls, CaFile, Fingerprint; a
    // relative path starts from the file's folder, a missing key keeps its default. A value that cannot
    // be read raises SettingsError naming the file, the section, the key and the value.
    static AppServerSettings read(const SettingsReader &ini);
    // The same, except that a value that cannot be read keeps its default and is listed in unreadable:
    // for a file edited since the shell checked it at start.
    static AppServerSettings readKeepingDefaults(const SettingsReader &ini);

    // A fingerprint as the certificate's digest is compared with it: lower case, no colons or spaces.
    static QString normalizedFingerprint(const QString &written);
};
