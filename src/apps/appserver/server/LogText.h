#pragma once

#include <QString>

// What a client sent, made fit for one log line: short, and quoted when it is not a plain name.
namespace LogText {

inline constexpr qsizetype NameChars = 64;
inline constexpr qsizetype ParamsChars = 300;

// Its start only, so that no client can grow the log by sending long texts.
QString cut(const QString &text, qsizetype chars = NameChars);
// As a JSON string without its quotes: control characters and quotes escaped.
QString json(const QString &text);
// A plain name as it is; anything else cut and escaped.
QString name(const QString &text);

} // namespace LogText
