#pragma once

#include <QString>

// Outcome of one download; error is the reason for the user (Portuguese), empty on success.
struct FtpResult
{
    bool ok = false;
    QString error;
    bool cancelled = false; // the caller stopped it; error then says so
};
