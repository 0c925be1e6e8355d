#pragma once

#include "FtpSettings.h"

// Settings for the tests' plain FTP fixture: a fault fails within seconds, and no TLS is asked for.
// lowSpeedTimeSec longer than a test leaves a stall to be ended by something else.
inline FtpSettings plainFtpSettings(int lowSpeedTimeSec = 10)
{
    FtpSettings settings;
    settings.connectTimeoutSec = 10;
    settings.responseTimeoutSec = 10;
    settings.lowSpeedTimeSec = lowSpeedTimeSec;
    settings.requireTls = false;
    return settings;
}
