#pragma once

#include "DatabaseSettings.h"
#include "RowFormatting.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

// What the application server's methods do with the company database.
// Thread-safe: the server may call it from several threads at once (one database connection per thread).
struct RegistroRequest
{
    QString imposto;     // tax code
    QString empresa;     // company code
    QString inscricao;   // registration, may be empty
    QDate primeiroDia;   // first day of the first month
    QDate ultimoDia;     // last day of the last month
    QString nomeArquivo; // typed file name
};

// How the caller places and stops one generation; every member may be left empty.
struct GenerationControl
{
    QString folder;                  // where this generation goes, a folder of its own
    std::function<bool()> cancelled; // polled while documents are written; true stops and cleans up
    // Called at most about four times a second while documents are written, and once at the end;
    // total is an estimate of how many documents the register will hold (0 while unknown), exact at the
    // end; written and the share written only grow.
    std::function<void(qint64 written, qint64 total)> progress;
};

// How the service writes what it generates.
struct RegisterOptions
{
    bool plainFile = false; // also leave the register itself beside its archive
    // zlib's 1 (fastest) to 9 (smallest). 1 keeps a generation as fast as its reading and lets eight
    // run at once on the cores one would use at 6, for an archive about 15 % larger.
    int compressionLevel = 1;
    // true: parts of the period read at once, formatted and deflated on the shared pool, written in
    // order; false: one thread reads, formats and deflates, in order. The register is the same.
    bool parallel = true;
    int readers =
        0; // threads reading parts at once, each on a connection; 0: a third of the cores, at least one
    // Where the parts' rows are formatted; unset: on the readers when they are as many as the cores.
    std::optional<RowFormatting> formatting;
};

class RegistroService
{
public:
    explicit RegistroService(DatabaseSettings database, RegisterOptions options = {});
    ~RegistroService();

    // "OK" when nomeArquivo + ".zip" (holding the register named nomeArquivo) is ready in control.folder,
    // with the register itself beside it when options.plainFile; "PARAM" when the
    // company's register parameters are missing; otherwise a Portuguese message. A cancelled generation
    // leaves no file behind.
    QString GetRegistro(const RegistroRequest &request, const GenerationControl &control = {});

private:
    DatabaseSettings m_database;
    RegisterOptions m_options;
};
