/*
 * Defines the logging category that the transfer code writes its messages to.
 */
#include "TransferLog.h"

Q_LOGGING_CATEGORY(lcTransfer, "redf.transfer")
