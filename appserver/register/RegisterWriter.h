#pragma once

#include "FiscalDocument.h"
#include "RegisterHeader.h"

#include <QString>

class QIODevice;

// Writes a register as fixed-width records in Windows-1252, each ended by CR LF: one header, one detail
// per document in the order given, and a trailer with the count and the totals (docs/register-layout.md).
// A value that does not fit its field is refused rather than cut, so a register never lies about a number.
class RegisterWriter
{
public:
    explicit RegisterWriter(QIODevice *device);

    bool writeHeader(const RegisterHeader &header);
    bool writeDocument(const FiscalDocument &document);
    bool writeTrailer();

    // Portuguese, for the user.
    QString errorString() const { return m_error; }
    qint64 documentCount() const { return m_count; }

private:
    bool put(const QByteArray &record);

    QIODevice *m_device;
    QString m_error;
    qint64 m_count = 0;
    qint64 m_total = 0;
    qint64 m_base = 0;
    qint64 m_imposto = 0;
};
