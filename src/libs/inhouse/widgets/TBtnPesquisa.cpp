#include "TBtnPesquisa.h"

#include "Dispatcher.h"
#include "HandlerBinding.h"
#include "MessageDialog.h"
#include "TADOIBQuery.h"
#include "TLookupDialog.h"

#include <QIcon>
#include <QLineEdit>
#include <QPixmap>

#include <algorithm>
#include <utility>

namespace {

TBtnPesquisa::PickHook &pickHook()
{
    static TBtnPesquisa::PickHook hook;
    return hook;
}

// The query whose rows can be listed: none without a data source or while the query is closed.
TADOIBQuery *listedQuery(const TDataSource *source)
{
    TADOIBQuery *query = source ? source->DataSet : nullptr;
    return query && query->Active() && !query->IsEmpty() ? query : nullptr;
}

} // namespace

TBtnPesquisa::TBtnPesquisa(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    // Like the edit it serves, a press must not take the focus: the list opens over the field in use.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] { Dispatcher::run([this] { Pesquisar(); }); });
}

TBtnPesquisa::~TBtnPesquisa() = default;

void TBtnPesquisa::SetHint(const QString &hint)
{
    setToolTip(hint);
}

void TBtnPesquisa::SetGlyph(const QPixmap &sheet, int numGlyphs)
{
    const int count = std::max(1, numGlyphs);
    const int width = sheet.width() / count;
    QIcon icon;
    icon.addPixmap(sheet.copy(0, 0, width, sheet.height()), QIcon::Normal);
    if (count > 1)
        icon.addPixmap(sheet.copy(width, 0, width, sheet.height()), QIcon::Disabled);
    setIcon(icon);
    setIconSize(QSize(width, sheet.height()));
}

void TBtnPesquisa::Pesquisar()
{
    bool search = true;
    OnBeforePesq.call(this, search);
    if (!search)
        return;

    TADOIBQuery *query = listedQuery(DataSource);
    if (!query) {
        if (!EmptyError.isEmpty())
            MessageDlg(EmptyError, TMsgDlgType::mtInformation);
        return;
    }

    int picked = -1;
    {
        TLookupDialog list(query, Title, window());
        if (Associate && !Associate->text().isEmpty())
            list.selectCode(Associate->text());
        const PickHook &hook = pickHook();
        const bool accepted = hook ? hook(list) : list.exec() == QDialog::Accepted;
        if (accepted)
            picked = list.pickedSourceRow();
    }
    if (picked < 0)
        return;

    query->SetRecNo(picked);
    OnAfterPesq.call(this);
    if (Associate && Associate->isEnabled())
        Associate->setFocus(Qt::OtherFocusReason);
}

TBtnPesquisa::PickHook TBtnPesquisa::setPickHook(PickHook hook)
{
    return std::exchange(pickHook(), std::move(hook));
}

bool TBtnPesquisa::bindEvent(const QByteArray &event, QObject *receiver, const char *handler)
{
    if (event == "OnBeforePesq") {
        OnBeforePesq = HandlerBinding::boolRef(receiver, handler);
        return true;
    }
    if (event == "OnAfterPesq") {
        OnAfterPesq = HandlerBinding::notify(receiver, handler);
        return true;
    }
    return false;
}
