#pragma once

#include <QStringList>

class TfrmRedf;

// The screen as built, one line per setting: its controls (class, name, geometry, state, texts), the
// tab order, its queries (SQL lines with their blanks, parameters, fields) and its message table.
// Compared whole with tests/screens/Cli_Dcl47213/redf_screen.reference, it pins every text the screen shows
// or runs.
namespace ScreenDump {

QStringList lines(const TfrmRedf &screen);

// The reference, one entry per line; empty (with the reason in error) when it cannot be read.
QStringList reference(QString &error);

// Writes lines as the new reference (REDF_UPDATE_REFERENCE=1: after a deliberate change of the screen).
QString writeReference(const QStringList &lines);

} // namespace ScreenDump
