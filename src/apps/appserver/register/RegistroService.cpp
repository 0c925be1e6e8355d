#include "RegistroService.h"

#include "DatabaseConnection.h"
#include "DocumentPipeline.h"
#include "ExportFileName.h"
#include "PartPlan.h"
#include "RegisterRepository.h"
#include "RegisterWriter.h"
#include "RepositoryError.h"
#include "WorkerPool.h"
#include "ZipStreamWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

Q_LOGGING_CATEGORY(lcRegister, "redf.register")

namespace {

const QString kOk = QStringLiteral("OK");
const QString kParam = QStringLiteral("PARAM");
// Enough parts that the readers stay busy to the end while each part fits the pipeline's window.
constexpr int kPartsPerReader = 16;
constexpr int kMostParts = 1024;

// A refusal or failure whose text goes back to the client as the answer.
class Answer
{
public:
    explicit Answer(QString message) : text(std::move(message)) {}
    QString text;
};

QString periodText(const QDate &first, const QDate &last)
{
    const bool wholeMonths = first.day() == 1 && last.day() == last.daysInMonth();
    const QString format = wholeMonths ? QStringLiteral("MM/yyyy") : QStringLiteral("dd/MM/yyyy");
    return QStringLiteral("%1 a %2").arg(first.toString(format), last.toString(format));
}

enum class RegistrationKind { None, State, Municipal };

// The tax's collecting body decides which registrations exist for it: "M" municipal, "F" or nothing none,
// any other code state, as the screen reads it.
RegistrationKind registrationKind(const QString &collectingBody)
{
    if (collectingBody == u"M")
        return RegistrationKind::Municipal;
    if (collectingBody.isEmpty() || collectingBody == u"F")
        return RegistrationKind::None;
    return RegistrationKind::State;
}

void checkRequest(const RegistroRequest &r)
{
    const QString nameProblem = ExportFileName::problem(r.nomeArquivo);
    if (!nameProblem.isEmpty())
        throw Answer(QStringLiteral("Nome de arquivo inválido: %1.").arg(nameProblem));
    if (!r.primeiroDia.isValid() || !r.ultimoDia.isValid())
        throw Answer(QStringLiteral("Período inválido: as datas inicial e final devem ser informadas."));
    if (r.primeiroDia > r.ultimoDia)
        throw Answer(QStringLiteral("Período inválido: a data inicial é posterior à data final."));
    if (r.empresa.isEmpty())
        throw Answer(QStringLiteral("Empresa não informada."));
    if (r.imposto.isEmpty())
        throw Answer(QStringLiteral("Imposto não informado."));
}

// The registration the register covers, empty for all of the company's; refuses one the company lacks.
QString coveredRegistration(RegisterRepository &repository, const RegistroRequest &r, RegistrationKind kind)
{
    // A registration typed under an earlier tax still travels with a tax that has none: it does not apply.
    QString inscricao = r.inscricao.trimmed().isEmpty() ? QString() : r.inscricao;
    if (kind == RegistrationKind::None || inscricao.isEmpty())
        return QString();
    if (kind == RegistrationKind::Municipal && !repository.hasMunicipalRegistration(r.empresa, inscricao))
        throw Answer(QStringLiteral("Inscrição municipal %1 não cadastrada para a empresa %2.")
                         .arg(inscricao, r.empresa));
    if (kind == RegistrationKind::State && !repository.hasStateRegistration(r.empresa, inscricao))
        throw Answer(QStringLiteral("Inscrição estadual %1 não cadastrada para a empresa %2.")
                         .arg(inscricao, r.empresa));
    return inscricao;
}

QString noDocumentsText(const RegistroRequest &r, const QString &inscricao)
{
    const QString who = inscricao.isEmpty()
                            ? QStringLiteral("da empresa %1").arg(r.empresa)
                            : QStringLiteral("da empresa %1, inscrição %2,").arg(r.empresa, inscricao);
    return QStringLiteral("Não há documentos fiscais %1 no período de %2.")
        .arg(who, periodText(r.primeiroDia, r.ultimoDia));
}

std::optional<QString> folderPath(const QString &exportFolder)
{
    if (!QDir().mkpath(exportFolder))
        return std::nullopt;
    const QString canonical = QFileInfo(exportFolder).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
}

QString writeFailure(const QString &name)
{
    return QStringLiteral("Não foi possível gravar o arquivo %1 na pasta de exportação.").arg(name);
}

void moveInto(QTemporaryFile &file, const QString &target)
{
    // The FTP daemon reads it through the export root's group; nobody else may.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    std::error_code ec;
    // rename(2) replaces the target in one step: a reader sees the old file or the new one, never a part.
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                            QFile::encodeName(target).toStdString(), ec);
    if (ec) {
        qCWarning(lcRegister) << "renaming" << file.fileName() << "to" << target
                              << "failed:" << ec.message().c_str();
        throw Answer(writeFailure(QFileInfo(target).fileName()));
    }
    file.setAutoRemove(false);
}

void openTemporary(QTemporaryFile &file, const QString &name)
{
    if (!file.open()) {
        qCWarning(lcRegister) << "temporary file in the export folder:" << file.errorString();
        throw Answer(writeFailure(name));
    }
}

void throwIfCancelled(const GenerationControl &control)
{
    if (control.cancelled && control.cancelled())
        throw Answer(QStringLiteral("Geração cancelada."));
}

// Calls the progress callback at once, so the bar moves as soon as documents are written, then at most
// about four times a second. Nothing counts the documents beforehand: the total is estimated from how far
// into the period the documents written have come (they are written in date order), so the share done
// only grows, and the last call gives the exact count.
class ProgressReport
{
public:
    ProgressReport(const GenerationControl &control, const QDate &first, const QDate &last)
        : m_control(control), m_first(first), m_days(first.daysTo(last) + 1)
    {
        m_clock.start();
    }

    // written: documents written so far, the last of them issued on lastDay.
    void poll(qint64 written, const QDate &lastDay)
    {
        throwIfCancelled(m_control);
        if (m_control.progress && (!m_reported || m_clock.elapsed() >= 250)) {
            m_control.progress(written, estimate(written, lastDay));
            m_clock.restart();
            m_reported = true;
        }
    }

    void end(qint64 written)
    {
        if (m_control.progress)
            m_control.progress(written, written);
    }

private:
    // 0 (not known yet) while the documents written are all of the period's first day.
    qint64 estimate(qint64 written, const QDate &lastDay) const
    {
        const qint64 daysDone = m_first.daysTo(lastDay);
        if (daysDone <= 0)
            return 0;
        return qMax(written, qint64(double(written) * double(m_days) / double(daysDone)));
    }

    const GenerationControl &m_control;
    QDate m_first;
    qint64 m_days;
    QElapsedTimer m_clock;
    bool m_reported = false;
};

// The register being written straight into its archive (and into the plain file when asked), beside
// their final names; put in place by publish().
class RegisterOutput
{
public:
    RegisterOutput(const QString &folder, const QString &name, const RegisterOptions &options)
        : m_folder(folder), m_name(name), m_archiveFile(folder + QStringLiteral("/.redf-XXXXXX.tmp")),
          m_zip(&m_archiveFile, name, zipOptions(options))
    {
        openTemporary(m_archiveFile, name + QStringLiteral(".zip"));
        if (options.plainFile) {
            m_registerFile.emplace(folder + QStringLiteral("/.redf-XXXXXX.tmp"));
            openTemporary(*m_registerFile, name);
        }
        if (!m_zip.start())
            throw Answer(m_zip.failure());
        m_writer.emplace(&m_zip, m_registerFile ? &*m_registerFile : nullptr);
    }

    RegisterWriter &writer() { return *m_writer; }

    // Throws the answer for what the writer or the archive could not write.
    [[noreturn]] void fail() const
    {
        if (!m_zip.failure().isEmpty())
            throw Answer(m_zip.failure());
        qCWarning(lcRegister) << "writing" << m_name << "failed";
        throw Answer(m_writer->errorString().isEmpty() ? writeFailure(m_name) : m_writer->errorString());
    }

    void publish(const GenerationControl &control)
    {
        if (!m_writer->writeTrailer())
            fail();
        throwIfCancelled(control);
        if (!m_zip.finish() || !m_archiveFile.flush())
            throw Answer(m_zip.failure().isEmpty() ? writeFailure(m_name + QStringLiteral(".zip"))
                                                   : m_zip.failure());
        if (m_registerFile && !m_registerFile->flush()) {
            qCWarning(lcRegister) << "writing" << m_name << "failed:" << m_registerFile->errorString();
            throw Answer(writeFailure(m_name));
        }
        throwIfCancelled(control);
        if (m_registerFile)
            moveInto(*m_registerFile, m_folder + u'/' + m_name);
        moveInto(m_archiveFile, m_folder + u'/' + m_name + QStringLiteral(".zip"));
    }

private:
    static ZipStreamWriter::Options zipOptions(const RegisterOptions &options)
    {
        ZipStreamWriter::Options zip;
        zip.level = options.compressionLevel;
        zip.parallel = options.parallel;
        return zip;
    }

    QString m_folder;
    QString m_name;
    QTemporaryFile m_archiveFile;
    std::optional<QTemporaryFile> m_registerFile;
    ZipStreamWriter m_zip;
    std::optional<RegisterWriter> m_writer;
};

// Ends the read transaction when the generation leaves, after the cursor has gone.
class Snapshot
{
public:
    explicit Snapshot(RegisterRepository &repository) : m_repository(repository)
    {
        m_open = repository.beginSnapshot();
    }
    ~Snapshot()
    {
        if (m_open)
            m_repository.endSnapshot();
    }
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

private:
    RegisterRepository &m_repository;
    bool m_open = false;
};

// What one generation writes, where, and how it reports.
struct Generation
{
    QString folder;
    QString name;
    RegisterHeader header;
    const RegisterOptions &options;
    const GenerationControl &control;
};

std::unique_ptr<RegisterOutput> openOutput(const Generation &g)
{
    const std::optional<QString> folder = folderPath(g.folder);
    if (!folder) {
        qCWarning(lcRegister) << "export folder" << g.folder << "cannot be made";
        throw Answer(QStringLiteral("A pasta de exportação do servidor não está disponível."));
    }
    auto output = std::make_unique<RegisterOutput>(*folder, g.name, g.options);
    if (!output->writer().writeHeader(g.header))
        output->fail();
    return output;
}

void logWritten(const Generation &g, qint64 documents)
{
    qCInfo(lcRegister) << "register" << g.name << "of company" << g.header.empresa << "with" << documents
                       << "documents";
}

// One thread reads, formats and deflates, in order.
void writeInOrder(const Generation &g, RegisterRepository &repository, const DocumentRange &range,
                  const QString &noDocuments)
{
    const std::unique_ptr<DocumentCursor> cursor = repository.documents(range);
    DocumentRow row;
    if (!cursor->next(&row))
        throw Answer(noDocuments);
    const std::unique_ptr<RegisterOutput> output = openOutput(g);
    RegisterWriter &writer = output->writer();
    ProgressReport progress(g.control, range.primeiroDia, range.ultimoDia);
    do {
        if (!writer.writeDocument(row))
            output->fail();
        if ((writer.documentCount() & 0x3ff) == 0)
            progress.poll(writer.documentCount(), QDate(row.year, row.month, row.day));
    } while (cursor->next(&row));
    output->publish(g.control);
    progress.end(writer.documentCount());
    logWritten(g, writer.documentCount());
}

[[noreturn]] void throwFailure(const DocumentPipeline::Batch &batch)
{
    switch (batch.failure) {
    case DocumentPipeline::Failure::Read:
        throw RepositoryError(batch.error);
    case DocumentPipeline::Failure::Internal:
        throw std::runtime_error(batch.error.toStdString());
    default:
        throw Answer(batch.error);
    }
}

// The first batch that holds a document or a failure of the reading; none when the range is empty.
std::optional<DocumentPipeline::Batch> firstBatch(DocumentPipeline &pipeline)
{
    for (;;) {
        std::optional<DocumentPipeline::Batch> batch = pipeline.next();
        if (!batch || batch->read > 0)
            return batch;
        if (batch->failure != DocumentPipeline::Failure::None)
            throwFailure(*batch);
    }
}

int readerCount(const RegisterOptions &options)
{
    if (options.readers > 0)
        return options.readers;
    // A third of the cores, but two on two: one reader alone sets the pace there.
    const int cores = QThread::idealThreadCount();
    return qBound(qMin(2, qMax(cores, 1)), cores / 3, 8);
}

// At least a day a part: the pipeline's window holds a fixed number of batches, and the readers keep
// busy while the parts ahead of the one being written fit it, so parts are kept small.
int partCount(const DocumentRange &range, int readers)
{
    if (readers <= 1)
        return 1; // nothing to read ahead of the part being written
    const qint64 days = range.primeiroDia.daysTo(range.ultimoDia) + 1;
    return int(qBound<qint64>(qint64(readers) * kPartsPerReader, days, kMostParts));
}

// Where the rows are formatted: copying them out of the readers pays only while the pool has cores the
// readers leave to it.
RowFormatting formatting(const RegisterOptions &options, int readers, const QThreadPool &pool)
{
    return options.formatting.value_or(readers >= pool.maxThreadCount() ? RowFormatting::OnReaders
                                                                        : RowFormatting::OffReaders);
}

// The readers of a generation beyond its first, each a connection and a thread of its own: at most
// kSpareReaders across this process's generations at once, and on PostgreSQL at most a quarter of the
// connections the server has left beyond a reserve for other clients. Many generations at once then
// neither crowd out the connections the others need to begin nor outnumber the cores with readers
// (eight at once took a fifth longer with every one reading on five threads).
class SpareReaders
{
public:
    SpareReaders(int wanted, std::optional<int> freeConnections)
    {
        constexpr int kKeptFree = 10;
        if (freeConnections)
            wanted = qMin(wanted, (*freeConnections - kKeptFree) / 4);
        int free = s_free.load();
        do {
            m_count = qBound(0, wanted, free);
        } while (m_count > 0 && !s_free.compare_exchange_weak(free, free - m_count));
    }
    ~SpareReaders() { s_free += m_count; }
    SpareReaders(const SpareReaders &) = delete;
    SpareReaders &operator=(const SpareReaders &) = delete;

    int count() const { return m_count; }

private:
    static constexpr int kSpareReaders = 8;
    static inline std::atomic<int> s_free{kSpareReaders};
    int m_count = 0;
};

// Parts read at once, formatted on the pool, written in order.
void writeInParts(const Generation &g, const DatabaseSettings &settings, RegisterRepository &repository,
                  const DocumentRange &range, const QString &noDocuments)
{
    // Each part is read in a transaction of its own: on PostgreSQL each takes the snapshot of this
    // generation's; when the server cannot share it or has no connection to spare, one reader reads
    // the whole.
    const bool sqlite = settings.driver == u"QSQLITE";
    const QString snapshot = sqlite ? QString() : repository.exportSnapshot();
    std::optional<SpareReaders> spare;
    if (sqlite)
        spare.emplace(readerCount(g.options) - 1, std::nullopt);
    else if (!snapshot.isEmpty())
        spare.emplace(readerCount(g.options) - 1, repository.freeConnections());
    const int readers = 1 + (spare ? spare->count() : 0);
    const bool split = sqlite || readers > 1;
    const QList<DocumentRange> parts =
        split ? PartPlan::split(range, partCount(range, readers), repository) : QList<DocumentRange>{range};
    QThreadPool &pool = WorkerPool::instance();
    DocumentPipeline pipeline(settings, parts, readers, pool, formatting(g.options, readers, pool), snapshot);
    std::optional<DocumentPipeline::Batch> batch = firstBatch(pipeline);
    if (!batch)
        throw Answer(noDocuments);
    const std::unique_ptr<RegisterOutput> output = openOutput(g);
    RegisterWriter &writer = output->writer();
    ProgressReport progress(g.control, range.primeiroDia, range.ultimoDia);
    for (; batch; batch = pipeline.next()) {
        if (!writer.writeFormatted(batch->records.constData(), batch->formatted, batch->totals))
            output->fail();
        if (batch->failure != DocumentPipeline::Failure::None)
            throwFailure(*batch);
        if (batch->formatted > 0)
            progress.poll(writer.documentCount(), QDate(batch->lastYear, batch->lastMonth, batch->lastDay));
        pipeline.recycle(std::move(*batch));
    }
    output->publish(g.control);
    progress.end(writer.documentCount());
    logWritten(g, writer.documentCount());
}

QString generate(const DatabaseSettings &settings, const QString &exportFolder,
                 const RegisterOptions &options, const RegistroRequest &r, const GenerationControl &control)
{
    checkRequest(r);
    DatabaseConnection connection(settings);
    QString error;
    if (!connection.open(error))
        throw RepositoryError(error);
    RegisterRepository repository(connection.database());

    const std::optional<QString> companyName = repository.companyName(r.empresa);
    if (!companyName)
        throw Answer(QStringLiteral("Empresa não cadastrada: %1.").arg(r.empresa));
    const std::optional<QString> collectingBody = repository.collectingBody(r.imposto);
    if (!collectingBody)
        throw Answer(QStringLiteral("Imposto não cadastrado: %1.").arg(r.imposto));
    const std::optional<RegisterParameters> parameters = repository.parameters(r.empresa);
    if (!parameters || !parameters->isComplete())
        return kParam;
    const QString inscricao = coveredRegistration(repository, r, registrationKind(*collectingBody));

    Generation g{exportFolder, r.nomeArquivo, RegisterHeader(), options, control};
    g.header.empresa = r.empresa;
    g.header.cnpj = parameters->cnpj;
    g.header.nomeEmpresa = *companyName;
    g.header.inscricao = inscricao;
    g.header.primeiroDia = r.primeiroDia;
    g.header.ultimoDia = r.ultimoDia;
    g.header.imposto = r.imposto;
    g.header.responsavel = parameters->responsavel;
    g.header.telefone = parameters->telefone;
    g.header.uf = parameters->uf;
    g.header.municipio = parameters->municipio;
    g.header.versao = parameters->versao;
    const DocumentRange range{r.empresa, inscricao, r.primeiroDia, r.ultimoDia, std::nullopt, std::nullopt};
    const QString noDocuments = noDocumentsText(r, inscricao);

    // Held while the parts' connections begin theirs: without a write-ahead log no writer can commit
    // meanwhile, so every part reads the same rows.
    const Snapshot snapshot(repository);
    if (options.parallel)
        writeInParts(g, settings, repository, range, noDocuments);
    else
        writeInOrder(g, repository, range, noDocuments);
    return kOk;
}

} // namespace

RegistroService::RegistroService(DatabaseSettings database, RegisterOptions options)
    : m_database(std::move(database)), m_options(options)
{
}

RegistroService::~RegistroService() = default;

QString RegistroService::GetRegistro(const RegistroRequest &request, const GenerationControl &control)
{
    try {
        return generate(m_database, control.folder, m_options, request, control);
    } catch (const Answer &answer) {
        return answer.text;
    } catch (const RepositoryError &e) {
        qCWarning(lcRegister) << "database:" << e.message();
        // The answer is one line of text for the client's dialog.
        return QStringLiteral("Erro ao ler o banco de dados: %1").arg(e.message().simplified());
    } catch (const std::exception &e) {
        qCWarning(lcRegister) << "generation failed:" << e.what();
        return QStringLiteral("Erro interno ao gerar o arquivo.");
    }
}
