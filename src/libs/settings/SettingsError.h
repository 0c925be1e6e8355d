#pragma once

#include <QString>

#include <stdexcept>

// A settings file that cannot be used as it is; the text is for the user and names the file, and for a
// value the section, the key and the value.
class SettingsError : public std::runtime_error
{
public:
    explicit SettingsError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};
