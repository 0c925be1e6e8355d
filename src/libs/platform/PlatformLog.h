#pragma once

#include <QLoggingCategory>

// What the form and event framework notices on its own (English; never secrets). Categories are named
// redf.COMPONENT; each program's message handler decides where the lines go.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
