/*
 * Implements the exception classes and the functions that classify a stored exception or turn it
 * into text. A std::exception_ptr cannot be inspected directly, so holds and exceptionText rethrow
 * it and let the catch clauses choose by type.
 */
#include "Exception.h"

#include <new>

namespace {

// Whether error is an E (or derived from it).
template <class E> bool holds(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined behaviour, so null is answered first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// m_utf8 is made from the member, as the parameter has been moved from by then. This relies on
// m_message being declared before m_utf8.
Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    // The bytes live in the object, so the pointer stays valid as long as the exception does.
    return m_utf8.constData();
}

EAbort::EAbort() : Exception(QStringLiteral("Operação cancelada")) {}

EAbort::~EAbort() = default;

EDatabaseError::~EDatabaseError() = default;

ESocketConnectionError::~ESocketConnectionError() = default;

void Abort()
{
    throw EAbort();
}

bool isAbort(const std::exception_ptr &error)
{
    return holds<EAbort>(error);
}

EOperationCancelled::EOperationCancelled(QString message) : Exception(std::move(message)) {}

EOperationCancelled::~EOperationCancelled() = default;

bool isCancellation(const std::exception_ptr &error)
{
    return holds<EOperationCancelled>(error);
}

QString exceptionText(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        // The first matching clause wins, so EAbort must come before its base Exception, or its
        // message would be returned.
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        return {};
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Memória insuficiente.");
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        // An empty result stands for a silent abort or no error, so an exception without text gets
        // a general message.
        return text.isEmpty() ? QStringLiteral("Erro inesperado.") : text;
    } catch (...) {
        return QStringLiteral("Erro inesperado.");
    }
}
