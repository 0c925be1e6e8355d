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

    // The values of documents summed, in cents.
    struct Totals
    {
        qint64 total = 0;
        qint64 base = 0;
        qint64 imposto = 0;
        void add(const DocumentRow &document)
        {
            total += document.valorTotal;
            base += document.valorBase;
            imposto += document.valorImposto;
        }
    };
    // size records formatted by formatDocument, in order, and their totals (at most MostFormatted records
    // at once, so that the totals cannot overflow).
    bool writeFormatted(const char *records, int size, const Totals &totals);
    static constexpr int MostFormatted = 4096;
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
    bool countFormatted(const char *records, int size, const Totals &totals);
    static bool fitsTrailer(qint64 count, const Totals &totals);
    static QString documentError(qint64 numero, QAnyStringView serie, const QString &why);

    QIODevice *m_device;
    QIODevice *m_copy;
    QByteArray m_pending;
    QString m_error;
    qint64 m_count = 0;
    Totals m_totals;
};
