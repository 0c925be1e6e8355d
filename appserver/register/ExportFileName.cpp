#include "ExportFileName.h"

#include "Cp1252.h"

#include <QList>
#include <QStringView>

namespace {

// The characters the screen's file-name filter refuses, the separators of either system among them.
const QString kRefused = QStringLiteral("*\\/#!?@$%&+,");

bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString ExportFileName::problem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("o nome não foi informado");
    if (name.size() > kMaxLength)
        return QStringLiteral("o nome tem mais de %1 caracteres").arg(kMaxLength);
    if (name == u"." || name.contains(QStringLiteral("..")))
        return QStringLiteral("o nome não pode ser \".\" nem conter \"..\"");
    for (const char32_t c : QStringView(name).toUcs4()) {
        if (isControl(c))
            return QStringLiteral("o nome contém um caractere de controle");
        const QString character = QString::fromUcs4(&c, 1);
        // The screen holds the name in Windows-1252, so a character outside it cannot have been typed there.
        if (kRefused.contains(character) || Cp1252::encode(character) == "?")
            return QStringLiteral("o caractere \"%1\" não é permitido").arg(character);
    }
    return QString();
}
