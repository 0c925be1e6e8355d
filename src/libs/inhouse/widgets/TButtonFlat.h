#pragma once

#include "InhouseExport.h"
#include "TEvent.h"
#include "TEventHost.h"

#include <QToolButton>

// The suite's flat toolbar button: a picture of two images side by side (normal, disabled), a hint,
// and OnClick.
class INHOUSE_EXPORT TButtonFlat : public QToolButton, public TEventHost
{
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);

    TNotifyEvent OnClick;

    void SetHint(const QString &hint);
    // Sheet of numGlyphs images of equal width side by side: first normal, second disabled.
    void SetGlyph(const QPixmap &sheet, int numGlyphs = 2);

    bool bindEvent(const QByteArray &event, QObject *receiver, const char *handler) override;
};
