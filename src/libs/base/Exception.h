#pragma once

#include "BaseExport.h"

#include <QString>

#include <exception>

// Base of every error the suite raises on purpose. The message is what the user reads.
class BASE_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &Message() const { return m_message; }
    const char *what() const noexcept override;

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent abort: ends the running event handler without any message.
class BASE_EXPORT EAbort : public Exception
{
public:
    EAbort();
    ~EAbort() override;
};

// Raised by the database layer (a query that cannot be prepared or opened).
class BASE_EXPORT EDatabaseError : public Exception
{
public:
    using Exception::Exception;
    ~EDatabaseError() override;
};

// Raised by the server connection (not connected, lost, time-out, malformed answer, server error).
class BASE_EXPORT ESocketConnectionError : public Exception
{
public:
    using Exception::Exception;
    ~ESocketConnectionError() override;
};

// The user stopped a long operation; the message is shown as information, not as an error.
class BASE_EXPORT EOperationCancelled : public Exception
{
public:
    explicit EOperationCancelled(QString message = QStringLiteral("Operação cancelada pelo usuário."));
    ~EOperationCancelled() override;
};

// True when error is an EOperationCancelled (or derived from it).
BASE_EXPORT bool isCancellation(const std::exception_ptr &error);

// Raises EAbort.
[[noreturn]] BASE_EXPORT void Abort();

// True when error is an EAbort (or derived from it).
BASE_EXPORT bool isAbort(const std::exception_ptr &error);

// Text of any exception, for the error dialog; empty for EAbort.
BASE_EXPORT QString exceptionText(const std::exception_ptr &error);
