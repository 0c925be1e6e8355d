/*
 * Generates a company's register with its ZIP archive in an export folder, and deletes such a pair
 * again. generate() checks the request, reads the company data, finds the first document and then
 * lets publish() stream the rest through RegisterWriter into temporary files that are renamed at
 * the end. Refusals travel as thrown Answer objects and database failures as RepositoryError;
 * GetRegistro() turns both into the text it returns. Generation and deletion take a NameLock on
 * the folder and file name.
 */
#include "RegistroService.h"

#include "DatabaseConnection.h"
#include "ExportFileName.h"
#include "NameLock.h"
#include "RegisterRepository.h"
#include "RegisterWriter.h"
#include "RepositoryError.h"
#include "ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <filesystem>
#include <optional>
#include <system_error>

Q_LOGGING_CATEGORY(lcRegister, "redf.register")

namespace {

// GetRegistro() answers with one of these two codes or with a Portuguese sentence. "PARAM" means
// the company's parameters are absent or incomplete.
const QString kOk = QStringLiteral("OK");
const QString kParam = QStringLiteral("PARAM");

// A refusal or failure whose text goes back to the client as the answer.
class Answer
{
public:
    // Not derived from std::exception, so the general handler in GetRegistro() cannot take a
    // refusal for an internal error.
    explicit Answer(QString message) : text(std::move(message)) {}
    QString text;
};

QString periodText(const QDate &first, const QDate &last)
{
    // Months are named only when the period covers them whole: 01/01/2026 to 31/03/2026 reads
    // "01/2026 a 03/2026", but ending on 30/03/2026 both dates are written in full.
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

// Runs before a connection is opened and throws on the first problem found. Later steps rely on
// it: publish() joins the name to a folder path, and the document query needs two valid dates in
// order.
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
    const QString inscricao = r.inscricao.trimmed().isEmpty() ? QString() : r.inscricao;
    // An empty result makes documents() leave out the registration condition. Trimming above only
    // detects a blank entry; any other value is looked up as typed.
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
    // The folder must exist before the next step, because canonicalFilePath() is empty for a
    // missing path. Resolving links gives one spelling of the folder, so lock names built from it
    // agree.
    if (!QDir().mkpath(exportFolder))
        return std::nullopt;
    const QString canonical = QFileInfo(exportFolder).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
}

void moveInto(QTemporaryFile &file, const QString &target)
{
    // A temporary file starts out readable by its owner alone. The rights are widened before the
    // rename, so the final name never appears with the narrow ones.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    std::error_code ec;
    // rename(2) replaces the target in one step: a reader sees the old file or the new one, never a part.
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                            QFile::encodeName(target).toStdString(), ec);
    if (ec) {
        qCWarning(lcRegister) << "renaming" << file.fileName() << "to" << target
                              << "failed:" << ec.message().c_str();
        throw Answer(QStringLiteral("Não foi possível gravar o arquivo %1 na pasta de exportação.")
                         .arg(QFileInfo(target).fileName()));
    }
    // Only after a successful rename; until then the destructor still deletes the temporary file,
    // which cleans up after a failure.
    file.setAutoRemove(false);
}

void openTemporary(QTemporaryFile &file, const QString &name)
{
    if (!file.open()) {
        qCWarning(lcRegister) << "temporary file in the export folder:" << file.errorString();
        throw Answer(
            QStringLiteral("Não foi possível gravar o arquivo %1 na pasta de exportação.").arg(name));
    }
}

void throwIfCancelled(const GenerationControl &control)
{
    // The callback is optional, and calling an empty std::function would throw.
    if (control.cancelled && control.cancelled())
        throw Answer(QStringLiteral("Geração cancelada."));
}

// Writes the register and its archive beside their final names, then puts both in place.
void publish(const QString &folder, const QString &name, const RegisterHeader &header, DocumentCursor &cursor,
             FiscalDocument document, const GenerationControl &control)
{
    // Declared first, so it is released last: it covers both renames and the removal of leftover
    // temporary files. DelArquivo() locks the same string for the same folder and name.
    const NameLock lock(folder + u'/' + name);
    // Created in the target folder because a rename cannot cross file systems.
    QTemporaryFile registerFile(folder + QStringLiteral("/.redf-XXXXXX.tmp"));
    openTemporary(registerFile, name);
    RegisterWriter writer(&registerFile);
    bool written = writer.writeHeader(header);
    qint64 count = 0;
    // The loop tests at its end because generate() has already fetched the first document to learn
    // whether there are any. Each next() then refills the same variable.
    do {
        written = written && writer.writeDocument(document);
        // True when the low ten bits are zero, at 1024, 2048 and so on, so the callback is not run
        // for every document.
        if ((++count & 0x3ff) == 0)
            throwIfCancelled(control);
    } while (written && cursor.next(&document));
    // Buffered bytes may fail only when flushed. In that case the writer has no error text, and
    // the general message below is used.
    written = written && writer.writeTrailer() && registerFile.flush();
    if (!written) {
        qCWarning(lcRegister) << "writing" << name << "failed:" << registerFile.errorString();
        throw Answer(
            writer.errorString().isEmpty()
                ? QStringLiteral("Não foi possível gravar o arquivo %1 na pasta de exportação.").arg(name)
                : writer.errorString());
    }

    throwIfCancelled(control);
    QTemporaryFile archiveFile(folder + QStringLiteral("/.redf-XXXXXX.tmp"));
    openTemporary(archiveFile, name + QStringLiteral(".zip"));
    QString zipError;
    // Writing left the position at the end, and ZipWriter reads from the current position. The
    // entry takes the final name, not the temporary one.
    if (!registerFile.seek(0) || !ZipWriter::write(&archiveFile, name, &registerFile, &zipError) ||
        !archiveFile.flush())
        throw Answer(zipError.isEmpty() ? QStringLiteral("Não foi possível compactar o arquivo gerado.")
                                        : zipError);
    // Last point at which cancelling leaves the existing files untouched. Nothing is polled
    // between the two renames, so a cancellation cannot split the pair.
    throwIfCancelled(control);
    moveInto(registerFile, folder + u'/' + name);
    moveInto(archiveFile, folder + u'/' + name + QStringLiteral(".zip"));
    qCInfo(lcRegister) << "register" << name << "of company" << header.empresa << "with"
                       << writer.documentCount() << "documents";
}

QString generate(const ServerDatabaseSettings &settings, const QString &exportFolder,
                 const RegistroRequest &r, const GenerationControl &control)
{
    checkRequest(r);
    // Declared before the repository and the cursor, so it is destroyed after them and the
    // connection outlasts the queries that use it.
    DatabaseConnection connection(settings);
    QString error;
    if (!connection.open(&error))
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

    DocumentCursor cursor = repository.documents(r.empresa, inscricao, r.primeiroDia, r.ultimoDia);
    FiscalDocument first;
    // Fetching one document before the folder is made means an empty period creates neither folder
    // nor files.
    if (!cursor.next(&first))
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
    // The registration actually covered, not the one typed: it stays empty when the tax has none.
    header.inscricao = inscricao;
    header.primeiroDia = r.primeiroDia;
    header.ultimoDia = r.ultimoDia;
    header.imposto = r.imposto;
    header.responsavel = parameters->responsavel;
    header.telefone = parameters->telefone;
    header.uf = parameters->uf;
    header.municipio = parameters->municipio;
    header.versao = parameters->versao;
    publish(*folder, r.nomeArquivo, header, cursor, first, control);
    return kOk;
}

} // namespace

RegistroService::RegistroService(ServerDatabaseSettings database, QString exportFolder)
    : m_database(std::move(database)), m_exportFolder(std::move(exportFolder))
{
}

RegistroService::~RegistroService() = default;

QString RegistroService::GetRegistro(const RegistroRequest &request, const GenerationControl &control)
{
    try {
        // A folder given with the call replaces the configured one for this generation only.
        return generate(m_database, control.folder.isEmpty() ? m_exportFolder : control.folder, request,
                        control);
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

bool RegistroService::DelArquivo(const QString &nomeArquivo, QString *error)
{
    const QString problem = ExportFileName::problem(nomeArquivo);
    if (!problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("Nome de arquivo inválido: %1.").arg(problem);
        return false;
    }
    // Unlike generation, deletion does not create the folder. It looks only in the configured one.
    const QString folder = QFileInfo(m_exportFolder).canonicalFilePath();
    if (folder.isEmpty())
        return true; // no folder, nothing of that name in it
    const NameLock lock(folder + u'/' + nomeArquivo);
    bool removed = true;
    // A failure on the archive does not stop the attempt on the plain file. If both fail, error
    // names the second.
    for (const QString &name : {QString(nomeArquivo + QStringLiteral(".zip")), nomeArquivo}) {
        const QString path = folder + u'/' + name;
        const QFileInfo info(path);
        // A link is removed itself, never what it points to; a folder of that name is not ours.
        if (!info.isSymLink() && !info.isFile())
            continue;
        if (!QFile::remove(path)) {
            qCWarning(lcRegister) << "cannot delete" << path;
            if (error)
                *error =
                    QStringLiteral("Não foi possível excluir o arquivo %1 da pasta de exportação.").arg(name);
            removed = false;
        }
    }
    return removed;
}
