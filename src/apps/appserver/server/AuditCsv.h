#pragma once

#include <QString>

struct AuditEntry;

// The audit as CSV that is safe to open: no control character reaches a terminal (each is written as a
// visible escape such as \x1b, NUL included), and no cell reaches a spreadsheet as a formula (a leading
// =, +, -, @, TAB or CR gets an apostrophe in front).
namespace AuditCsv {

QString header();
QString row(const AuditEntry &entry);
QString cell(const QString &text);

} // namespace AuditCsv
