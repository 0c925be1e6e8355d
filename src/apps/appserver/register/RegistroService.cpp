#include "RegistroService.h"

#include "DatabaseConnection.h"
#include "ExportFileName.h"
#include "NameLock.h"
#include "RegisterRepository.h"
#include "RegisterWriter.h"
#include "RepositoryError.h"
#include "ZipStreamWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <filesystem>
#include <optional>
#include <system_error>

Q_LOGGING_CATEGORY(lcRegister, "redf.register")

namespace {

const QString kOk = QStringLiteral("OK");
const QString kParam = QStringLiteral("PARAM");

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
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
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
// about four times a second.
class ProgressReport
{
public:
    ProgressReport(const GenerationControl &control, qint64 total) : m_control(control), m_total(total)
    {
        m_clock.start();
    }

    void poll(qint64 written)
    {
        throwIfCancelled(m_control);
        if (m_control.progress && (!m_reported || m_clock.elapsed() >= 250)) {
            m_control.progress(written, qMax(written, m_total));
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
    const GenerationControl &m_control;
    qint64 m_total;
    QElapsedTimer m_clock;
    bool m_reported = false;
};

// Writes the register straight into its archive (and into the plain file when asked), in one pass over
// the documents, beside their final names; then puts them in place.
void publish(const QString &folder, const QString &name, const RegisterHeader &header, DocumentCursor &cursor,
             DocumentRow &row, qint64 total, const RegisterOptions &options, const GenerationControl &control)
{
    const NameLock lock(folder + u'/' + name);
    QTemporaryFile archiveFile(folder + QStringLiteral("/.redf-XXXXXX.tmp"));
    openTemporary(archiveFile, name + QStringLiteral(".zip"));
    std::optional<QTemporaryFile> registerFile;
    if (options.plainFile) {
        registerFile.emplace(folder + QStringLiteral("/.redf-XXXXXX.tmp"));
        openTemporary(*registerFile, name);
    }
    ZipStreamWriter::Options zipOptions;
    zipOptions.level = options.compressionLevel;
    zipOptions.parallel = options.parallel;
    ZipStreamWriter zip(&archiveFile, name, zipOptions);
    if (!zip.start())
        throw Answer(zip.failure());
    RegisterWriter writer(&zip, registerFile ? &*registerFile : nullptr);
    ProgressReport progress(control, total);
    bool written = writer.writeHeader(header);
    qint64 count = 0;
    do {
        written = written && writer.writeDocument(row);
        if ((++count & 0x3ff) == 0)
            progress.poll(count);
    } while (written && cursor.next(&row));
    written = written && writer.writeTrailer();
    if (!written) {
        if (!zip.failure().isEmpty())
            throw Answer(zip.failure());
        qCWarning(lcRegister) << "writing" << name << "failed";
        throw Answer(writer.errorString().isEmpty() ? writeFailure(name) : writer.errorString());
    }
    throwIfCancelled(control);
    if (!zip.finish() || !archiveFile.flush())
        throw Answer(zip.failure().isEmpty() ? writeFailure(name + QStringLiteral(".zip")) : zip.failure());
    if (registerFile && !registerFile->flush()) {
        qCWarning(lcRegister) << "writing" << name << "failed:" << registerFile->errorString();
        throw Answer(writeFailure(name));
    }
    throwIfCancelled(control);
    if (registerFile)
        moveInto(*registerFile, folder + u'/' + name);
    moveInto(archiveFile, folder + u'/' + name + QStringLiteral(".zip"));
    progress.end(writer.documentCount());
    qCInfo(lcRegister) << "register" << name << "of company" << header.empresa << "with"
                       << writer.documentCount() << "documents";
}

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

    const Snapshot snapshot(repository);
    const qint64 total =
        control.progress ? repository.documentCount(r.empresa, inscricao, r.primeiroDia, r.ultimoDia) : 0;
    const std::unique_ptr<DocumentCursor> cursor =
        repository.documents(r.empresa, inscricao, r.primeiroDia, r.ultimoDia);
    DocumentRow first;
    if (!cursor->next(&first))
        throw Answer(noDocumentsText(r, inscricao));

    const std::optional<QString> folder = folderPath(exportFolder);
    if (!folder) {
        qCWarning(lcRegister) << "export folder" << exportFolder << "cannot be made";
        throw Answer(QStringLiteral("A pasta de exportação do servidor não está disponível."));
    }
    RegisterHeader header;
    header.empresa = r.empresa;
    header.cnpj = parameters->cnpj;
    header.nomeEmpresa = *companyName;
    header.inscricao = inscricao;
    header.primeiroDia = r.primeiroDia;
    header.ultimoDia = r.ultimoDia;
    header.imposto = r.imposto;
    header.responsavel = parameters->responsavel;
    header.telefone = parameters->telefone;
    header.uf = parameters->uf;
    header.municipio = parameters->municipio;
    header.versao = parameters->versao;
    publish(*folder, r.nomeArquivo, header, *cursor, first, total, options, control);
    return kOk;
}

} // namespace

RegistroService::RegistroService(DatabaseSettings database, QString exportFolder, RegisterOptions options)
    : m_database(std::move(database)), m_exportFolder(std::move(exportFolder)), m_options(options)
{
}

RegistroService::~RegistroService() = default;

QString RegistroService::GetRegistro(const RegistroRequest &request, const GenerationControl &control)
{
    try {
        return generate(m_database, control.folder.isEmpty() ? m_exportFolder : control.folder, m_options,
                        request, control);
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

bool RegistroService::DelArquivo(const QString &nomeArquivo, QString &error)
{
    const QString problem = ExportFileName::problem(nomeArquivo);
    if (!problem.isEmpty()) {
        error = QStringLiteral("Nome de arquivo inválido: %1.").arg(problem);
        return false;
    }
    const QString folder = QFileInfo(m_exportFolder).canonicalFilePath();
    if (folder.isEmpty())
        return true; // no folder, nothing of that name in it
    const NameLock lock(folder + u'/' + nomeArquivo);
    bool removed = true;
    for (const QString &name : {QString(nomeArquivo + QStringLiteral(".zip")), nomeArquivo}) {
        const QString path = folder + u'/' + name;
        const QFileInfo info(path);
        // A link is removed itself, never what it points to; a folder of that name is not ours.
        if (!info.isSymLink() && !info.isFile())
            continue;
        if (!QFile::remove(path)) {
            qCWarning(lcRegister) << "cannot delete" << path;
            error = QStringLiteral("Não foi possível excluir o arquivo %1 da pasta de exportação.").arg(name);
            removed = false;
        }
    }
    return removed;
}
