#include "FileNameRule.h"

#include <QList>
#include <QStringView>

#include <algorithm>

namespace {

// Windows-1252 beyond Latin-1: the only characters above U+00FF the screen's text can hold.
constexpr char16_t Cp1252Extras[] = {u'€', u'‚', u'ƒ', u'„', u'…', u'†', u'‡', u'ˆ', u'‰',
                                     u'Š', u'‹', u'Œ', u'Ž', u'‘', u'’', u'“', u'”', u'•',
                                     u'–', u'—', u'˜', u'™', u'š', u'›', u'œ', u'ž', u'Ÿ'};

bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isCp1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xa0 && c <= 0xff))
        return true;
    for (const char16_t extra : Cp1252Extras) {
        if (c == extra)
            return true;
    }
    return false;
}

QString refusedCharacter(char32_t c)
{
    return QStringLiteral("o caractere \"%1\" não é permitido").arg(QString::fromUcs4(&c, 1));
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (and the superscript digits Windows also takes), with or without an
// extension; Windows drops blanks before the extension.
bool isDeviceName(const QString &name)
{
    QStringView stem = QStringView(name).left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    while (stem.endsWith(u' '))
        stem.chop(1);
    for (const char *device : {"CON", "PRN", "AUX", "NUL"}) {
        if (stem.compare(QLatin1StringView(device), Qt::CaseInsensitive) == 0)
            return true;
    }
    if (stem.size() != 4)
        return false;
    const QStringView prefix = stem.left(3);
    const bool port = prefix.compare(QLatin1StringView("COM"), Qt::CaseInsensitive) == 0 ||
                      prefix.compare(QLatin1StringView("LPT"), Qt::CaseInsensitive) == 0;
    const QChar digit = stem.at(3);
    return port && ((digit >= u'1' && digit <= u'9') || digit == u'¹' || digit == u'²' || digit == u'³');
}

// What every name must pass, typed or found in an archive.
QString sharedProblem(const QString &name)
{
    // Windows drops trailing dots and blanks, so such a name names the folder itself, or its parent, there.
    if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == u'.' || c == u' '; }))
        return QStringLiteral("o nome não pode ter só pontos e espaços");
    // The temporary files of the download, the extraction and the server begin so, beside the register.
    if (name.startsWith(QLatin1StringView(".redf-"), Qt::CaseInsensitive))
        return QStringLiteral("o nome não pode começar com \".redf-\", reservado aos arquivos temporários");
    if (isDeviceName(name))
        return QStringLiteral("o nome \"%1\" é reservado pelo sistema").arg(name);
    if (name.toUtf8().size() > FileNameRule::MaxNameBytes)
        return QStringLiteral("o nome tem mais de %1 bytes").arg(FileNameRule::MaxNameBytes);
    return {};
}

} // namespace

bool FileNameRule::isFilteredCharacter(QChar c)
{
    static const QString filtered = QStringLiteral("*\\/#!?@$%&+,");
    return filtered.contains(c);
}

QString FileNameRule::entryProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("o nome não foi informado");
    for (const char32_t c : QStringView(name).toUcs4()) {
        if (isControl(c))
            return QStringLiteral("o nome contém um caractere de controle");
        if (c == U':')
            return refusedCharacter(c);
    }
    if (QString problem = sharedProblem(name); !problem.isEmpty())
        return problem;
    // A hidden name the user did not type (".ssh", ".profile") has no place in the target folder.
    if (name.startsWith(u'.'))
        return QStringLiteral("o nome não pode começar com \".\"");
    return {};
}

QString FileNameRule::problem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("o nome não foi informado");
    if (name.size() > MaxTypedLength)
        return QStringLiteral("o nome tem mais de %1 caracteres").arg(MaxTypedLength);
    // ".x" and "a..b" pass the field's filter and name one plain file: they are served like any other.
    for (const char32_t c : QStringView(name).toUcs4()) {
        if (isControl(c))
            return QStringLiteral("o nome contém um caractere de controle");
        // The screen holds the name in Windows-1252, so a character outside it cannot have been typed there.
        if ((c <= 0xffff && isFilteredCharacter(QChar(char16_t(c)))) || !isCp1252(c))
            return refusedCharacter(c);
        // On Windows "a:b" names a stream of the file "a".
        if (c == U':')
            return refusedCharacter(c);
    }
    return sharedProblem(name);
}
