#pragma once

#include "PlatformExport.h"

#include <QString>

#include <exception>

// Base of every error the suite raises on purpose. The message is what the user reads.
class PLATFORM_EXPORT Exception : public std::exception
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
class PLATFORM_EXPORT EAbort : public Exception
{
public:
    EAbort();
    ~EAbort() override;
};

// Raised by the database layer (a query that cannot be prepared or opened).
class PLATFORM_EXPORT EDatabaseError : public Exception
{
public:
    using Exception::Exception;
    ~EDatabaseError() override;
};

// Raised by the server connection (not connected, lost, time-out, malformed answer, server error).
class PLATFORM_EXPORT ESocketConnectionError : public Exception
{
public:
    using Exception::Exception;
    ~ESocketConnectionError() override;
};

// The user stopped a long operation; the message is shown as information, not as an error.
class PLATFORM_EXPORT EOperationCancelled : public Exception
{
public:
    explicit EOperationCancelled(QString message = QStringLiteral("Operação cancelada pelo usuário."));
    ~EOperationCancelled() override;
};

// True when error is an EOperationCancelled (or derived from it).
PLATFORM_EXPORT bool isCancellation(const std::exception_ptr &error);

// Raises EAbort.
[[noreturn]] PLATFORM_EXPORT void Abort();

// True when error is an EAbort (or derived from it).
PLATFORM_EXPORT bool isAbort(const std::exception_ptr &error);

// Text of any exception, for the error dialog; empty for EAbort.
PLATFORM_EXPORT QString exceptionText(const std::exception_ptr &error);
