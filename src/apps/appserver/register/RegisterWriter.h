#pragma once

#include "DocumentRow.h"
#include "RegisterHeader.h"

#include <QByteArray>
#include <QString>

#include <array>

class QIODevice;

// Writes a register as fixed-width records in Windows-1252, each ended by CR LF: one header, one detail
// per document in the order given, and a trailer with the count and the totals (docs/register-layout.md).
// A value that does not fit its field is refused rather than cut, so a register never lies about a number.
// Records are built in one reused buffer and handed to the device in large pieces; a second device, when
// given, gets the same bytes. flush() (or writeTrailer) hands over what is left.
class RegisterWriter
{
public:
    explicit RegisterWriter(QIODevice *device, QIODevice *copy = nullptr);
    ~RegisterWriter();
    RegisterWriter(const RegisterWriter &) = delete;
    RegisterWriter &operator=(const RegisterWriter &) = delete;

    bool writeHeader(const RegisterHeader &header);
    bool writeDocument(const DocumentRow &document);
    bool writeTrailer();
    bool flush();

    // Portuguese, for the user.
    QString errorString() const { return m_error; }
    qint64 documentCount() const { return m_count; }

private:
    bool put(const char *record, int size);

    QIODevice *m_device;
    QIODevice *m_copy;
    QByteArray m_pending;
    QString m_error;
    qint64 m_count = 0;
    qint64 m_total = 0;
    qint64 m_base = 0;
    qint64 m_imposto = 0;
};
