/*
 * Stamps each audit entry with the current UTC time and the peer, over whatever the caller set; a
 * failed append is not reported back.
 */
#include "SessionContext.h"

#include "LogText.h"
#include "ServerLog.h"

#include <QDateTime>

void SessionContext::audit(AuditEntry entry, const QString &peer) const
{
    entry.time = QDateTime::currentDateTimeUtc();
    entry.peer = peer;
    QString error;
    if (!store.append(entry, error))
        ServerLog::event(QStringLiteral("audit not written: ") + LogText::cut(error, LogText::ParamsChars));
}
