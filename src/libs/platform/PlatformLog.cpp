#include "PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "redf.platform")
