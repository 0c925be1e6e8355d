/*
 * Looks up values in an INI file and turns them into text, numbers, booleans, paths and secrets.
 * The typed reads all go through raw(), which trims the value and notes the section and key in
 * m_asked. rejectUnknown() holds the file's keys against that set, so it has to run after the
 * reads: a key not asked for yet would be refused as unknown. Failures leave as SettingsError.
 */
#include "SettingsReader.h"

#include "SecretFile.h"
#include "SettingsError.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// Edits (insert, delete, replace, swap two neighbours) without regard to letter case: "Prt" and "Lgoin"
// are one edit from "Port" and "Login".
qsizetype editDistance(const QString &a, const QString &b)
{
    const QString x = a.toLower();
    const QString y = b.toLower();
    const auto columns = size_t(y.size()) + 1;
    // A flat table: at(i, j) is the distance between the first i characters of x and the first j
    // of y, so the last cell is the answer.
    std::vector<qsizetype> d((size_t(x.size()) + 1) * columns);
    const auto at = [&](qsizetype i, qsizetype j) -> qsizetype & {
        return d[size_t(i) * columns + size_t(j)];
    };
    // Against an empty text, i characters take i deletions, and j characters j insertions in the
    // next loop.
    for (qsizetype i = 0; i <= x.size(); ++i)
        at(i, 0) = i;
    for (qsizetype j = 0; j <= y.size(); ++j)
        at(0, j) = j;
    for (qsizetype i = 1; i <= x.size(); ++i) {
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const qsizetype cost = x[i - 1] == y[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // Two swapped neighbours cost one edit on top of what came before both; without this
            // step "lgoin" would be two edits from "login".
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(x.size(), y.size());
}

// The known name closest to name, when it is close enough to be a slip of the keyboard or of the case.
QString nearest(const QString &name, const QStringList &known)
{
    QString best;
    qsizetype bestDistance = 0;
    for (const QString &candidate : known) {
        const qsizetype distance = editDistance(name, candidate);
        // The first candidate is taken whatever its distance; after that only a strictly smaller
        // one replaces it, so a tie keeps the earlier name.
        if (best.isEmpty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // A third of the longer name, but from 1 to 3 edits: "Prt" against "Port" allows 4 / 3 = 1, a
    // name of twelve letters or more allows 3.
    const qsizetype allowed = std::clamp<qsizetype>(std::max(name.size(), best.size()) / 3, 1, 3);
    return !best.isEmpty() && bestDistance <= allowed ? best : QString();
}

QString suggestion(const QString &near, const QString &before = {}, const QString &after = {})
{
    // Nothing near gives an empty text, so callers can put the result into their message without a
    // test.
    return near.isEmpty() ? QString() : QStringLiteral(" (quis dizer %1%2%3?)").arg(before, near, after);
}

} // namespace

SettingsReader::SettingsReader(const QString &file)
{
    const QFileInfo info(file);
    // QSettings takes a missing file for an empty one and reports no error, so its absence has to
    // be caught here.
    if (!info.isFile())
        throw SettingsError(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(file));
    m_file = info.absoluteFilePath();
    m_folder = info.absolutePath();
    if (!info.isReadable())
        throw SettingsError(QStringLiteral("Arquivo de configuração ilegível: %1").arg(m_file));
    m_ini = std::make_unique<QSettings>(m_file, QSettings::IniFormat);
    if (m_ini->status() != QSettings::NoError)
        throw SettingsError(
            QStringLiteral("Arquivo de configuração ilegível (formato INI inválido): %1").arg(m_file));
}

SettingsReader::~SettingsReader() = default;

// Blanks alone trim to nothing and so count as absent for the callers. An unquoted a,b comes back
// as "a, b".
QString SettingsReader::raw(const QString &section, const QString &key) const
{
    // Noted before the lookup, so a key the file lacks is still known to rejectUnknown() and can
    // be suggested for a misspelt one.
    m_asked.insert(section + u'/' + key);
    const QVariant value = m_ini->value(section + u'/' + key);
    // An unquoted value with commas reads as a list: it is still the text the file holds.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", ")).trimmed();
    return value.toString().trimmed();
}

bool SettingsReader::has(const QString &section, const QString &key) const
{
    return !raw(section, key).isEmpty();
}

QString SettingsReader::text(const QString &section, const QString &key, const QString &fallback) const
{
    const QString value = raw(section, key);
    return value.isEmpty() ? fallback : value;
}

int SettingsReader::integer(const QString &section, const QString &key, int fallback, int minimum,
                            int maximum) const
{
    // The cast loses nothing: the result is either the fallback or within minimum and maximum, and
    // all three came in as int.
    return static_cast<int>(integer64(section, key, fallback, minimum, maximum));
}

qint64 SettingsReader::integer64(const QString &section, const QString &key, qint64 fallback, qint64 minimum,
                                 qint64 maximum) const
{
    const QString value = raw(section, key);
    // The fallback is returned before the range check, so a caller may pass one outside the range.
    if (value.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // Text such as "12x" and numbers too large for qint64 both clear ok, and are refused like a
    // number out of range.
    if (!ok || number < minimum || number > maximum)
        refuse(section, key,
               QStringLiteral("esperado um número inteiro de %1 a %2").arg(minimum).arg(maximum));
    return number;
}

bool SettingsReader::boolean(const QString &section, const QString &key, bool fallback) const
{
    const QString value = raw(section, key).toLower();
    if (value.isEmpty())
        return fallback;
    if (value == u"true" || value == u"yes" || value == u"on" || value == u"1")
        return true;
    if (value == u"false" || value == u"no" || value == u"off" || value == u"0")
        return false;
    // No return follows because refuse() always throws and is declared noreturn.
    refuse(section, key,
           QStringLiteral("esperado true, yes, on ou 1 para sim, false, no, off ou 0 para não, em "
                          "maiúsculas ou minúsculas"));
}

QString SettingsReader::path(const QString &section, const QString &key, const QString &fallback) const
{
    const QString value = text(section, key, fallback);
    if (value.isEmpty())
        return QString();
    // The fallback is resolved like a value from the file. With the folder /etc/app, "../keys/a"
    // gives /etc/keys/a, while an absolute path is only cleaned.
    return QDir::cleanPath(QDir(m_folder).absoluteFilePath(value));
}

QString SettingsReader::secret(const QString &section, const QString &key) const
{
    const QString file = path(section, key);
    if (file.isEmpty())
        return QString();
    // SecretFile::read() knows only the path, so its error is raised again with the section, the
    // key and the settings file in front.
    try {
        return SecretFile::read(file);
    } catch (const SettingsError &refused) {
        throw SettingsError(QStringLiteral("[%1] %2 em %3: %4").arg(section, key, m_file, refused.text()));
    }
}

void SettingsReader::rejectUnknown(const QStringList &alsoKnown) const
{
    QMap<QString, QStringList> known; // section: its keys
    // "Net/Port" is split at the first slash into section "Net" and key "Port"; further slashes
    // stay in the key.
    for (const QString &entry : m_asked + QSet<QString>(alsoKnown.begin(), alsoKnown.end()))
        known[entry.section(u'/', 0, 0)] << entry.section(u'/', 1);
    const QStringList sections = known.keys();
    QStringList present = m_ini->allKeys();
    // Sorting makes the entry reported first depend on the names, not on their order in the file.
    present.sort();
    for (const QString &entry : std::as_const(present)) {
        // Qt keeps keys written before any section, and those of [General], without a section.
        const bool inSection = entry.contains(u'/');
        const QString section = inSection ? entry.section(u'/', 0, 0) : QStringLiteral("General");
        const QString key = inSection ? entry.section(u'/', 1) : entry;
        if (!known.contains(section))
            throw SettingsError(
                QStringLiteral("Seção desconhecida em %1: [%2]%3.")
                    .arg(m_file, section,
                         suggestion(nearest(section, sections), QStringLiteral("["), QStringLiteral("]"))));
        // The comparison heeds letter case but nearest() does not: "port" is refused where "Port"
        // was read, and "Port" is suggested at distance 0.
        if (!known.value(section).contains(key))
            throw SettingsError(
                QStringLiteral("Chave desconhecida em %1, seção [%2]: %3%4.")
                    .arg(m_file, section, key, suggestion(nearest(key, known.value(section)))));
    }
}

void SettingsReader::refuse(const QString &section, const QString &key, const QString &reason) const
{
    throw SettingsError(valueError(m_file, section, key, raw(section, key), reason));
}

QString SettingsReader::valueError(const QString &file, const QString &section, const QString &key,
                                   const QString &value, const QString &reason)
{
    // One arg() call fills all the places in a single pass, so a "%1" inside the value is shown as
    // it stands.
    return QStringLiteral("Valor inválido em %1, seção [%2], chave %3: \"%4\" (%5).")
        .arg(file, section, key, value, reason);
}
