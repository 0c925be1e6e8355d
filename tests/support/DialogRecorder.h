#pragma once

#include "MessageDialog.h"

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

    DialogRecorder()
    {
        m_previous = MessageDialog::setObserver([this](TMsgDlgType type, const QString &text) {
            shown.append({type, text});
        });
    }
    ~DialogRecorder() { MessageDialog::setObserver(m_previous); }
    DialogRecorder(const DialogRecorder &) = delete;
    DialogRecorder &operator=(const DialogRecorder &) = delete;

    QStringList texts() const
    {
        QStringList result;
        for (const Shown &dialog : shown)
            result.append(dialog.text);
        return result;
    }

    QList<Shown> shown;

private:
    MessageDialog::Observer m_previous;
};
