#pragma once

#include <QString>

// Where to log in: "host", "host:port", "[v6]" or "[v6]:port", with the user's credentials.
struct FtpEndpoint
{
    QString address;
    QString login;
    QString password;
};
