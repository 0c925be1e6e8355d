#include "TMessages.h"

#include "Exception.h"

namespace {

// The row for key, or -1. The key is what stands before the first "|".
qsizetype findRow(const QStringList &rows, const QString &key)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString &row = rows.at(i);
        const qsizetype bar = row.indexOf(QLatin1Char('|'));
        if (bar >= 0 && QStringView(row).left(bar).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

TMessages::TMessages(QObject *owner) : QObject(owner) {}

QString TMessages::Msg(const QString &key) const
{
    const qsizetype row = findRow(Messages, key);
    // A missing row is a fault of the layout: name it rather than show an empty error box.
    if (row < 0)
        throw Exception(QStringLiteral("Mensagem não encontrada na tabela de mensagens: \"%1\".").arg(key));
    const QString &text = Messages.at(row);
    return text.mid(text.indexOf(QLatin1Char('|')) + 1);
}

bool TMessages::Contains(const QString &key) const
{
    return findRow(Messages, key) >= 0;
}
