#include "HandlerBinding.h"

#include "ControlEvents.h"
#include "Exception.h"

#include <QChar>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>

namespace {

// indexOfMethod looks in the most derived class first, so a redefined handler wins over the base one.
QMetaMethod resolve(QObject *receiver, const char *name, const char *parameters)
{
    const QByteArray written = QByteArray(name) + '(' + parameters + ')';
    const QByteArray signature = QMetaObject::normalizedSignature(written.constData());
    if (!receiver)
        throw Exception(QStringLiteral("Manipulador de evento %1 sem objeto de destino.")
                            .arg(QString::fromLatin1(signature)));
    const QMetaObject *meta = receiver->metaObject();
    const int index = meta->indexOfMethod(signature.constData());
    if (index < 0)
        throw Exception(QStringLiteral("O manipulador de evento %1 não foi encontrado em %2.")
                            .arg(QString::fromLatin1(signature), QString::fromLatin1(meta->className())));
    return meta->method(index);
}

// A direct invocation runs the method on this stack, so its exceptions reach the caller unchanged. It
// runs as form code: focus moves the handler makes run no exit handler.
void invoke(const QMetaMethod &method, QObject *receiver, QGenericArgument a0,
            QGenericArgument a1 = QGenericArgument())
{
    bool invoked = false;
    ControlEvents::runFormCode([&] { invoked = method.invoke(receiver, Qt::DirectConnection, a0, a1); });
    if (!invoked)
        throw Exception(QStringLiteral("Não foi possível chamar o manipulador de evento %1 de %2.")
                            .arg(QString::fromLatin1(method.methodSignature()),
                                 QString::fromLatin1(receiver->metaObject()->className())));
}

} // namespace

namespace HandlerBinding {

TNotifyEvent::Handler notify(QObject *receiver, const char *name)
{
    const QMetaMethod method = resolve(receiver, name, "QObject*");
    return [target = QPointer<QObject>(receiver), method](QObject *sender) {
        if (target)
            invoke(method, target, Q_ARG(QObject *, sender));
    };
}

TBoolRefEvent::Handler boolRef(QObject *receiver, const char *name)
{
    const QMetaMethod method = resolve(receiver, name, "QObject*,bool&");
    return [target = QPointer<QObject>(receiver), method](QObject *sender, bool &flag) {
        if (target)
            invoke(method, target, Q_ARG(QObject *, sender), Q_ARG(bool &, flag));
    };
}

TKeyPressEvent::Handler keyPress(QObject *receiver, const char *name)
{
    const QMetaMethod method = resolve(receiver, name, "QObject*,QChar&");
    return [target = QPointer<QObject>(receiver), method](QObject *sender, QChar &key) {
        if (target)
            invoke(method, target, Q_ARG(QObject *, sender), Q_ARG(QChar &, key));
    };
}

TCloseEvent::Handler closeAction(QObject *receiver, const char *name)
{
    const QMetaMethod method = resolve(receiver, name, "QObject*,TCloseAction&");
    return [target = QPointer<QObject>(receiver), method](QObject *sender, TCloseAction &action) {
        if (target)
            invoke(method, target, Q_ARG(QObject *, sender), Q_ARG(TCloseAction &, action));
    };
}

} // namespace HandlerBinding
