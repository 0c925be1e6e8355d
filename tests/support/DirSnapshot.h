#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Everything under a folder, hidden entries included: relative path -> file digest, "<dir>" or the
// target of a link. Two snapshots compare equal only when nothing was added, removed or changed.
namespace DirSnapshot {

QMap<QString, QByteArray> take(const QString &dir);

} // namespace DirSnapshot
