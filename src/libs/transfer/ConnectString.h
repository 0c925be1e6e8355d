#pragma once

#include <QString>

// The FTP connection string "Address=...&Login=...&Password=...&Path=...": items separated by "&" (CR and
// LF also end an item), names without regard to case, the first item of a name wins, the value is all
// after the item's first "=", nothing trimmed or decoded; an absent name gives an empty value.
struct ConnectString
{
    QString address;
    QString login;
    QString password;
    QString path;

    static ConnectString split(const QString &text);
};
