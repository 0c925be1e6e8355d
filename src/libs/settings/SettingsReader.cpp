#include "SettingsReader.h"

#include "SecretFile.h"
#include "SettingsError.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

SettingsReader::SettingsReader(const QString &file)
{
    const QFileInfo info(file);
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

QString SettingsReader::raw(const QString &section, const QString &key) const
{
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
    return static_cast<int>(integer64(section, key, fallback, minimum, maximum));
}

qint64 SettingsReader::integer64(const QString &section, const QString &key, qint64 fallback, qint64 minimum,
                                 qint64 maximum) const
{
    const QString value = raw(section, key);
    if (value.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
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
    refuse(section, key, QStringLiteral("esperado true ou false"));
}

QString SettingsReader::path(const QString &section, const QString &key, const QString &fallback) const
{
    const QString value = text(section, key, fallback);
    if (value.isEmpty())
        return QString();
    return QDir::cleanPath(QDir(m_folder).absoluteFilePath(value));
}

QString SettingsReader::secret(const QString &section, const QString &key) const
{
    const QString file = path(section, key);
    if (file.isEmpty())
        return QString();
    try {
        return SecretFile::read(file);
    } catch (const SettingsError &refused) {
        throw SettingsError(QStringLiteral("[%1] %2 em %3: %4").arg(section, key, m_file, refused.text()));
    }
}

void SettingsReader::refuse(const QString &section, const QString &key, const QString &reason) const
{
    throw SettingsError(valueError(m_file, section, key, raw(section, key), reason));
}

QString SettingsReader::valueError(const QString &file, const QString &section, const QString &key,
                                   const QString &value, const QString &reason)
{
    return QStringLiteral("Valor inválido em %1, seção [%2], chave %3: \"%4\" (%5).")
        .arg(file, section, key, value, reason);
}
