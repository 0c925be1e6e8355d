#pragma once

#include "InhouseExport.h"

#include <QObject>
#include <QStringList>

// A message table: rows "key|text". Keys match without regard to case; the text is everything after the
// first "|", trailing blanks included.
class INHOUSE_EXPORT TMessages : public QObject
{
    Q_OBJECT
public:
    explicit TMessages(QObject *owner = nullptr);

    QStringList Messages; // the rows, in order

    // Text of the row whose key matches. An absent key raises Exception naming the key (a missing row is
    // a fault of the screen's layout, and an empty error box would hide it).
    QString Msg(const QString &key) const;
    bool Contains(const QString &key) const;
};
