#pragma once

#include "MessageDialog.h"
#include "ScopedDialogObserver.h"

#include <QList>
#include <QString>
#include <QStringList>

// Records every message dialog in place of the modal box, for as long as it lives.
class DialogRecorder
{
public:
    struct Shown
    {
        TMsgDlgType type;
        QString text;
    };

    DialogRecorder() = default;

    QStringList texts() const
    {
        QStringList result;
        for (const Shown &dialog : shown)
            result.append(dialog.text);
        return result;
    }

    QList<Shown> shown;

private:
    ScopedDialogObserver m_observer{[this](TMsgDlgType type, const QString &text) {
        shown.append({type, text});
    }};
};
