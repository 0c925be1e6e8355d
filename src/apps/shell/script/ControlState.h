#pragma once

#include <QList>
#include <QPair>
#include <QString>

// What a state line reports of one control.
struct ControlState
{
    QString name;
    QString text;
    bool enabled = false;
    bool focused = false;
    // Further fields in print order; a value is printed as a JSON string unless bare is set.
    struct Field
    {
        QString key;
        QString value;
        bool bare = false;
    };
    QList<Field> extras;
};
