#pragma once

#include "DocumentRow.h"
#include "RegisterHeader.h"

#include <QByteArray>
#include <QString>

#include <array>

class QIODevice;
class RawRows;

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
    // The first size documents, already formatted into records by formatDocument, in order.
    bool writeFormatted(const char *records, const RawRows &documents, int size);
    bool writeTrailer();
    bool flush();

    static constexpr int DocumentRecordSize = 100; // with its CR LF
    // The document's record into out[0..DocumentRecordSize); false with the user's message when a value
    // does not fit its field. Thread-safe.
    static bool formatDocument(const DocumentRow &document, char *out, QString *error);

    // Portuguese, for the user.
    QString errorString() const { return m_error; }
    qint64 documentCount() const { return m_count; }

private:
    bool put(const char *records, qsizetype size);
    bool hand(const char *bytes, qsizetype size);
    bool count(const DocumentRow &document);
    static QString documentError(const DocumentRow &document, const QString &why);

    QIODevice *m_device;
    QIODevice *m_copy;
    QByteArray m_pending;
    QString m_error;
    qint64 m_count = 0;
    qint64 m_total = 0;
    qint64 m_base = 0;
    qint64 m_imposto = 0;
};
