#pragma once

#include <QString>

#include <exception>
#include <utility>

// A failed read of the company database; message is the driver's or the repository's own text.
class RepositoryError : public std::exception
{
public:
    explicit RepositoryError(QString message) : m_message(std::move(message)) {}
    const char *what() const noexcept override { return "database read failed"; }
    QString message() const { return m_message; }

private:
    QString m_message;
};
