#pragma once

#include "InhouseExport.h"
#include "TEvent.h"
#include "TEventHost.h"

#include <QToolButton>

#include <functional>

class QLineEdit;
class TDataSource;
class TLookupDialog;

// The lookup button beside a code field. A press fires OnBeforePesq (sender, flag by reference; a flag
// set to false cancels), then shows a modal list of the data source's rows under Title (visible fields
// only, headed by their display labels), or EmptyError when there are none (nothing when that is
// empty). A pick makes that row current in the data source's query and fires OnAfterPesq; then the
// focus goes to Associate. The button never takes the focus itself.
class INHOUSE_EXPORT TBtnPesquisa : public QToolButton, public TEventHost
{
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget *parent = nullptr);
    ~TBtnPesquisa() override;

    QString Title;
    QString EmptyError;
    TDataSource *DataSource = nullptr;
    QLineEdit *Associate = nullptr;

    TBoolRefEvent OnBeforePesq;
    TNotifyEvent OnAfterPesq;

    void SetHint(const QString &hint);
    void SetGlyph(const QPixmap &sheet, int numGlyphs = 2);

    // Runs the whole lookup, as a press does.
    void Pesquisar();

    // Seam for tests and the automation mode: when set, called with the filled list in place of its
    // modal run; it picks (TLookupDialog::pickRow) or cancels, and returns whether a row was picked.
    using PickHook = std::function<bool(TLookupDialog &list)>;
    static PickHook setPickHook(PickHook hook);

    bool bindEvent(const QByteArray &event, QObject *receiver, const char *handler) override;
};
