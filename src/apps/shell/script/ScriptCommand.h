#pragma once

#include <QString>
#include <QStringList>

// One command of an automation script, as parsed from its line.
struct ScriptCommand
{
    enum class Kind {
        Open,
        Close,
        Minimize,
        Maximize,
        Focus,
        Type,
        Paste,
        Clear,
        Tab,
        Click,
        Pick,
        State,
        App,
        Shot,
        Cancel
    };

    Kind kind = Kind::App;
    QStringList names; // control names (state: any number; focus, type, ...: one)
    QString text;      // type, paste: the text; shot: the file; cancel: the phase
    int pickRow = 0;   // pick: the row from 1; 0 cancels the list
};
