#include "MessageDialog.h"

#include "PlatformLog.h"
#include <QApplication>
#include <QMessageBox>

namespace {

MessageDialog::Observer &observerSlot()
{
    static MessageDialog::Observer observer;
    return observer;
}

QString windowTitle(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Aviso");
    case TMsgDlgType::mtError:
        return QStringLiteral("Erro");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("Informação");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Confirmação");
    case TMsgDlgType::mtCustom:
        break;
    }
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Mensagem") : name;
}

QMessageBox::Icon icon(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

namespace MessageDialog {

Observer setObserver(Observer observer)
{
    return std::exchange(observerSlot(), std::move(observer));
}

QString kindName(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("warning");
    case TMsgDlgType::mtError:
        return QStringLiteral("error");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("information");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("confirmation");
    case TMsgDlgType::mtCustom:
        break;
    }
    return QStringLiteral("custom");
}

} // namespace MessageDialog

void MessageDlg(const QString &text, TMsgDlgType type, int helpContext)
{
    Q_UNUSED(helpContext);
    // A copy: the observer may replace itself while it runs.
    if (const MessageDialog::Observer observer = observerSlot()) {
        observer(type, text);
        return;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcPlatform).noquote() << MessageDialog::kindName(type) + QStringLiteral(":") << text;
        return;
    }
    QMessageBox box(icon(type), windowTitle(type), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
