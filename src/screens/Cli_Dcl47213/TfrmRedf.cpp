/*
 * Checks the export fields, has the application server generate the register, then fetches and
 * unpacks it. A click on export runs the Vd_ checks, then AbreQuerys(), which makes the server
 * calls and hands the FTP data and target directory to GetTableDataFTP() for download and
 * extraction. The checks and the lookup lists share the same queries, so each sets both parameters
 * before opening one. The tax row left open in qryImposto decides which registration applies,
 * which is why the tax is checked before the registration. Failures travel as exceptions, and
 * small scope objects take down the wait animation and its Cancel handler on every way out.
 */
#include "TfrmRedf.h"

#include "Cli_Dcl47213.h"
#include "FtpRetrieval.h"

#include "AppServerContract.h"
#include "ArchiveExpectation.h"
#include "BlockingWait.h"
#include "DateUtils.h"
#include "EarlyRegister.h"
#include "Exception.h"
#include "FileOps.h"
#include "InhouseUtils.h"
#include "MessageDialog.h"
#include "ShowAvi.h"
#include "TADOIBQuery.h"
#include "TApplication.h"
#include "TBtnPesquisa.h"
#include "TDateEditPlus.h"
#include "TMessages.h"
#include "TNetConnection.h"
#include "TransferControl.h"
#include "TransferLog.h"
#include "WebSettings.h"
#include "ZipExtractor.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include <atomic>

namespace {

// Shows the wait animation over the screen for one phase and hides it however the phase ends.
class WaitPhase
{
public:
    explicit WaitPhase(const QString &caption) { ActiveShowAvi(frmRedf, saServer, caption); }
    ~WaitPhase() { DeactiveShowAvi(); }
    WaitPhase(const WaitPhase &) = delete;
    WaitPhase &operator=(const WaitPhase &) = delete;
};

// While one server call runs, its progress goes to the wait animation and Cancel asks the server to stop.
class CancellableCall
{
public:
    explicit CancellableCall(TNetConnection *net) : m_net(net)
    {
        m_net->OnProgress = [](qint64 done, qint64 total) {
            ShowAviProgress(TShowAviUnit::Documentos, done, total);
        };
        // The handler keeps the bare pointer, so net must outlive this object, and the destructor
        // withdraws both handlers even when the call raises.
        ShowAviOfferCancel([net] { net->CancelCall(); });
    }
    ~CancellableCall()
    {
        ShowAviOfferCancel(nullptr);
        m_net->OnProgress = nullptr;
    }
    CancellableCall(const CancellableCall &) = delete;
    CancellableCall &operator=(const CancellableCall &) = delete;

private:
    TNetConnection *m_net;
};

// A download or extraction on a worker thread: its progress is shown on this thread, and Cancel sets the
// flag it checks.
class CancellableTransfer
{
public:
    // The Cancel handler captures this, so the object can be neither copied nor left registered
    // after its end.
    CancellableTransfer()
    {
        ShowAviOfferCancel([this] { m_cancelled = true; });
    }
    ~CancellableTransfer() { ShowAviOfferCancel(nullptr); }
    CancellableTransfer(const CancellableTransfer &) = delete;
    CancellableTransfer &operator=(const CancellableTransfer &) = delete;

    // The returned control points at this object's flag: the object must outlive every transfer
    // that uses the control or a copy of it.
    TransferControl control(bool showProgress) const
    {
        TransferControl control;
        control.cancelled = &m_cancelled;
        if (showProgress)
            control.progress = [](qint64 done, qint64 total) {
                // Called on the worker, while widgets may be touched only on the GUI thread. The
                // update is queued, so the transfer does not wait for the screen, and the numbers
                // are captured by value because they are used later.
                QMetaObject::invokeMethod(
                    qApp, [done, total] { ShowAviProgress(TShowAviUnit::Bytes, done, total); },
                    Qt::QueuedConnection);
            };
        return control;
    }

private:
    // Set on the GUI thread and read by the worker, hence atomic.
    std::atomic<bool> m_cancelled = false;
};

const QString kExportacaoCancelada = QStringLiteral("Exportação cancelada pelo usuário.");

} // namespace

TfrmRedf::TfrmRedf(QWidget *parent) : TfrmPadrImportExport(parent)
{
    loadLayout();
}

TfrmRedf::~TfrmRedf() = default;

// ---- Lifecycle ------------------------------------------------------------------------------------

void TfrmRedf::FormCreate(QObject *Sender)
{
    TfrmPadrImportExport::FormCreate(Sender);
    netRedf->SetConnected(true);
}

void TfrmRedf::FormActivate(QObject *)
{
    repaint();
}

void TfrmRedf::FormClose(QObject *Sender, TCloseAction &Action)
{
    TfrmPadrImportExport::FormClose(Sender, Action);
    // Makes the next CriaRedf() build a new screen instead of showing this one.
    boIdCriado = false;
    netRedf->SetConnected(false);
}

void TfrmRedf::netRedfBeforeConnect(QObject *)
{
    netRedf->Port = WebPort();
    netRedf->Host = WebURL();
}

// ---- Field checks ---------------------------------------------------------------------------------

QString TfrmRedf::orgArrecad() const
{
    return qryImpostoIDORGARRECAD->AsString();
}

// Callers count on this not returning: the code after a failed check goes on to read a row or use
// a value that is not there.
void TfrmRedf::falha(const QString &key) const
{
    MensErro(msgPadrao->Msg(key), true);
    Abort();
}

// With required false, as on leaving the field, an empty code is accepted and nothing is queried;
// the export passes true. Any failure puts the focus back on the field before the exception goes
// on.
void TfrmRedf::Vd_Imposto(bool required)
{
    try {
        if (EmptyString(medCdImposto->text())) {
            if (required)
                falha(QStringLiteral("Impo_Inf"));
            return;
        }
        // The adjusted code is written back because the query here and the server call later both
        // read it from the field. The name is filled in only after this, since
        // medCdImpostoChange() clears it.
        medCdImposto->setText(Ajusta(medCdImposto->text(), 2));
        qryImposto->Close();
        qryImposto->ParamByName(QStringLiteral("P_IMPOSTO")).SetAsString(medCdImposto->text());
        // The lookup list leaves this parameter at "T" on the same query; clearing it turns the
        // query back into a search by code.
        qryImposto->ParamByName(QStringLiteral("P_TIMPOSTO")).Clear();
        qryImposto->Open();
        if (qryImposto->IsEmpty())
            falha(QStringLiteral("Impo_Cad"));
        edtNmImposto->setText(qryImpostoNMIMPOSTO->AsString());

        // Guards at(0), which must not be called on an empty string.
        if (!EmptyString(orgArrecad())) {
            const QChar first = orgArrecad().at(0);
            if (first == u'E') {
                btpInscricao->DataSource = dtsInscrEstad;
                btpInscricao->EmptyError = msgPadrao->Msg(QStringLiteral("InscEsta"));
            } else if (first == u'M') {
                btpInscricao->DataSource = dtsInscrMuni;
                btpInscricao->EmptyError = msgPadrao->Msg(QStringLiteral("InscMuni"));
            }
        }
        // "E" and "M" enable the registration; "F" or an empty value disables all three controls,
        // and Vd_Inscricao() then accepts whatever the field holds.
        const auto inscricaoPedida = [this] {
            return orgArrecad() != QLatin1StringView("F") && !EmptyString(orgArrecad());
        };
        lblInscricao->setEnabled(inscricaoPedida());
        edtNrInscricao->setEnabled(inscricaoPedida());
        btpInscricao->setEnabled(inscricaoPedida());
    } catch (...) {
        medCdImposto->setFocus();
        throw;
    }
}

void TfrmRedf::Vd_Empresa(bool required)
{
    try {
        if (EmptyString(medCdEmpresa->text())) {
            if (required)
                falha(QStringLiteral("Empr_Inf"));
            return;
        }
        medCdEmpresa->setText(Ajusta(medCdEmpresa->text(), 2));
        qryEmpresa->Close();
        qryEmpresa->ParamByName(QStringLiteral("P_EMPRESA")).SetAsString(medCdEmpresa->text());
        // Undoes the "T" that the company lookup sets on this shared query.
        qryEmpresa->ParamByName(QStringLiteral("P_TEMPRESA")).Clear();
        qryEmpresa->Open();
        if (qryEmpresa->IsEmpty())
            falha(QStringLiteral("Empr_Cad"));
        edtNmEmpresa->setText(qryEmpresaNMEMPRESA->AsString());
    } catch (...) {
        medCdEmpresa->setFocus();
        throw;
    }
}

void TfrmRedf::Vd_Inscricao(bool required)
{
    // The enabled state is the one Vd_Imposto() left, so that check has to run first.
    if (!edtNrInscricao->isEnabled())
        return;
    try {
        if (EmptyString(edtNrInscricao->text())) {
            if (required)
                falha(orgArrecad() == QLatin1StringView("M") ? QStringLiteral("InscMuni_Inf")
                                                             : QStringLiteral("InscEsta_Inf"));
            return;
        }
        // Only "M" goes to the municipal query; every other value that leaves the field enabled
        // goes to the state one.
        if (orgArrecad() == QLatin1StringView("M")) {
            qryInscrMunicip->Close();
            // The registration is searched within the company now in the field, so the company is
            // checked before it.
            qryInscrMunicip->ParamByName(QStringLiteral("P_EMPRESA")).SetAsString(medCdEmpresa->text());
            qryInscrMunicip->ParamByName(QStringLiteral("P_TINSCMUNI")).Clear();
            qryInscrMunicip->ParamByName(QStringLiteral("P_INSCMUNI")).SetAsString(edtNrInscricao->text());
            // The query's own name serves as the key of the lookup title in the message table.
            btpInscricao->Title = msgPadrao->Msg(qryInscrMunicip->Name());
            qryInscrMunicip->Open();
            if (qryInscrMunicip->IsEmpty())
                falha(QStringLiteral("InscMuni_Cad"));
        } else {
            qryInscrEstad->Close();
            qryInscrEstad->ParamByName(QStringLiteral("P_EMPRESA")).SetAsString(medCdEmpresa->text());
            qryInscrEstad->ParamByName(QStringLiteral("P_TINSCESTA")).Clear();
            qryInscrEstad->ParamByName(QStringLiteral("P_INSCESTA")).SetAsString(edtNrInscricao->text());
            btpInscricao->Title = msgPadrao->Msg(qryInscrEstad->Name());
            qryInscrEstad->Open();
            if (qryInscrEstad->IsEmpty())
                falha(QStringLiteral("InscEsta_Cad"));
        }
    } catch (...) {
        edtNrInscricao->setFocus();
        throw;
    }
}

// Both dates must be present and valid whatever required says; required adds only the comparison,
// in which equal dates pass and an end before the start fails.
void TfrmRedf::Vd_Data(bool required)
{
    if (EmptyString(depMesInicial->Text())) {
        depMesInicial->setFocus();
        falha(QStringLiteral("DTINICIAL_INF"));
    }
    if (EmptyString(depMesFinal->Text())) {
        depMesFinal->setFocus();
        falha(QStringLiteral("DTFINAL"));
    }
    // Validated before GetDate() is used in the comparison below.
    depMesInicial->CheckValidDate();
    depMesFinal->CheckValidDate();
    if (required && !(depMesFinal->GetDate() >= depMesInicial->GetDate())) {
        depMesInicial->setFocus();
        falha(QStringLiteral("Dt_inv"));
    }
}

void TfrmRedf::medCdImpostoChange(QObject *)
{
    edtNmImposto->clear();
}

void TfrmRedf::medCdEmpresaChange(QObject *)
{
    edtNmEmpresa->clear();
    // A registration belongs to one company, so it does not survive a change of the code.
    edtNrInscricao->clear();
}

void TfrmRedf::medCdImpostoExit(QObject *)
{
    Vd_Imposto(false);
}

void TfrmRedf::medCdEmpresaExit(QObject *)
{
    Vd_Empresa(false);
}

void TfrmRedf::edtNrInscricaoExit(QObject *)
{
    Vd_Inscricao(false);
}

void TfrmRedf::depMesInicialExit(QObject *)
{
    Vd_Data(false);
}

void TfrmRedf::depMesFinalExit(QObject *)
{
    Vd_Data(true);
}

// ---- Lookup lists and the file-name filter ----------------------------------------------------------

void TfrmRedf::btpImpostoBeforePesq(QObject *, bool &)
{
    // The reverse of Vd_Imposto(): the type parameter is set and the code cleared, so a code typed
    // earlier does not narrow the list. The query is closed first so that Open() runs it with the
    // new values.
    qryImposto->Close();
    qryImposto->ParamByName(QStringLiteral("P_TIMPOSTO")).SetAsString(QStringLiteral("T"));
    qryImposto->ParamByName(QStringLiteral("P_IMPOSTO")).Clear();
    qryImposto->Open();
}

void TfrmRedf::btpImpostoAfterPesq(QObject *)
{
    // Code before name: a change of the code clears the name.
    medCdImposto->setText(qryImpostoCDIMPOSTO->AsString());
    edtNmImposto->setText(qryImpostoNMIMPOSTO->AsString());
}

void TfrmRedf::btpEmpresaBeforePesq(QObject *, bool &)
{
    qryEmpresa->Close();
    qryEmpresa->ParamByName(QStringLiteral("P_TEMPRESA")).SetAsString(QStringLiteral("T"));
    qryEmpresa->ParamByName(QStringLiteral("P_EMPRESA")).Clear();
    qryEmpresa->Open();
}

void TfrmRedf::btpEmpresaAfterPesq(QObject *)
{
    // A changed code clears both the name and the registration. The name is restored on the next
    // line; the registration has to be given again.
    medCdEmpresa->setText(qryEmpresaCDEMPRESA->AsString());
    edtNmEmpresa->setText(qryEmpresaNMEMPRESA->AsString());
}

void TfrmRedf::btpInscricaoBeforePesq(QObject *, bool &)
{
    // The same choice as in Vd_Inscricao(), so that the list and the later check look at the same
    // query.
    if (orgArrecad() == QLatin1StringView("M")) {
        qryInscrMunicip->Close();
        qryInscrMunicip->ParamByName(QStringLiteral("P_EMPRESA")).SetAsString(medCdEmpresa->text());
        qryInscrMunicip->ParamByName(QStringLiteral("P_INSCMUNI")).Clear();
        qryInscrMunicip->ParamByName(QStringLiteral("P_TINSCMUNI")).SetAsString(QStringLiteral("T"));
        btpInscricao->Title = msgPadrao->Msg(qryInscrMunicip->Name());
        qryInscrMunicip->Open();
    } else {
        qryInscrEstad->Close();
        qryInscrEstad->ParamByName(QStringLiteral("P_EMPRESA")).SetAsString(medCdEmpresa->text());
        qryInscrEstad->ParamByName(QStringLiteral("P_INSCESTA")).Clear();
        qryInscrEstad->ParamByName(QStringLiteral("P_TINSCESTA")).SetAsString(QStringLiteral("T"));
        btpInscricao->Title = msgPadrao->Msg(qryInscrEstad->Name());
        qryInscrEstad->Open();
    }
}

void TfrmRedf::btpInscricaoAfterPesq(QObject *)
{
    // Must read the query that btpInscricaoBeforePesq() opened; both decide by the same tax row.
    if (orgArrecad() == QLatin1StringView("M"))
        edtNrInscricao->setText(qryInscrMunicipCDINSCMUNI->AsString());
    else
        edtNrInscricao->setText(qryInscrEstadCDINSCESTA->AsString());
}

void TfrmRedf::edtNmArquivoKeyPress(QObject *, QChar &Key)
{
    // Judges one typed character; the rules for the whole name wait for the export click.
    if (FtpRetrieval::isRefusedNameCharacter(Key))
        falha(QStringLiteral("Chr_Inv"));
}

// ---- Export -----------------------------------------------------------------------------------------

void TfrmRedf::removeArquivosAntigos(const QString &nomeArquivo) const
{
    const qsizetype dot = nomeArquivo.indexOf(u'.');
    const QString prefixo = dot < 0 ? QString() : nomeArquivo.left(dot + 1);
    const QString txt = prefixo + QStringLiteral("txt");
    const QString zip = prefixo + QStringLiteral("zip");
    if (FileOps::FileExists(txt))
        FileOps::DeleteFile(txt);
    if (FileOps::FileExists(zip))
        FileOps::DeleteFile(zip);
}

void TfrmRedf::sbtImportExportClick(QObject *)
{
    // The order matters: the tax decides whether and which registration is needed, and the company
    // limits where it is searched.
    Vd_Imposto(true);
    Vd_Empresa(true);
    Vd_Inscricao(true);
    Vd_Data(true);
    if (EmptyString(edtNmArquivo->text())) {
        edtNmArquivo->setFocus();
        falha(QStringLiteral("Arq_Inf"));
    }
    // A pasted name never went through the key filter.
    if (!FtpRetrieval::isValidFileName(edtNmArquivo->text())) {
        edtNmArquivo->setFocus();
        falha(QStringLiteral("Chr_Inv"));
    }
    removeArquivosAntigos(edtNmArquivo->text());
    Vd_Data(true);
    // A cancel in any phase ends in the same text; other exceptions pass unchanged.
    try {
        AbreQuerys();
    } catch (const EOperationCancelled &) {
        // Shown as information; the fields and the focus stay as they were.
        throw EOperationCancelled(kExportacaoCancelada);
    }
    // Reached only after the register is in place and the server call that follows it has
    // returned.
    MessageDlg(msgPadrao->Msg(QStringLiteral("Sucess")), TMsgDlgType::mtInformation, 0);
}

void TfrmRedf::AbreQuerys()
{
    quint16 ano = 0, mes = 0, dia = 0;
    // Only month and year of the final date count: 10/04/2024 passes 4 and 2024 to UltDiaMes(),
    // and the day is dropped.
    DecodeDate(depMesFinal->GetDate(), ano, mes, dia);

    QVariant resposta;
    {
        // Objects end in reverse order, so Cancel is withdrawn before the animation goes. The
        // block closes before the reply is judged, so an error message does not appear under the
        // animation.
        WaitPhase espera(msgPadrao->Msg(QStringLiteral("Carg_Serv")));
        CancellableCall cancelavel(netRedf);
        resposta = netRedf->AppServerCall(AppServerContract::GetRegistro,
                                          {medCdImposto->text(), medCdEmpresa->text(), edtNrInscricao->text(),
                                           PriDiaMes(depMesInicial->GetDate()), UltDiaMes(mes, ano),
                                           edtNmArquivo->text()});
    }

    // The type is tested first because toString() would quietly turn a number into text.
    if (resposta.typeId() != QMetaType::QString)
        throw ESocketConnectionError(QStringLiteral(
            "Resposta inválida do servidor de aplicação a GetRegistro: um texto era esperado."));
    const QString texto = resposta.toString();
    if (texto == QLatin1StringView("PARAM"))
        falha(QStringLiteral("Param_Inf"));
    // Any other text is taken as the server's reason and shown as it came.
    if (texto != QLatin1StringView("OK"))
        throw Exception(texto);

    // This phase lasts to the end of the method and so covers the download and the extraction too.
    WaitPhase espera(msgPadrao->Msg(QStringLiteral("Env_Arq")));
    QVariant retorno;
    {
        // Kept to this one call: its destructor clears the Cancel handler, which would otherwise
        // remove the one the transfer installs later.
        CancellableCall cancelavel(netRedf);
        retorno = netRedf->AppServerCall(AppServerContract::GetConnectString);
    }
    // A reply that is no list becomes an empty one and fails the size test below.
    const QVariantList destino =
        retorno.typeId() == QMetaType::QVariantList ? retorno.toList() : QVariantList();
    const auto isText = [&](qsizetype i) { return destino.at(i).typeId() == QMetaType::QString; };
    // The size is tested before any element is read. Two texts are enough; a third element may be
    // missing but, if present, must be text.
    if (destino.size() < 2 || !isText(0) || !isText(1) || (destino.size() > 2 && !isText(2)))
        throw ESocketConnectionError(
            QStringLiteral("Resposta inválida do servidor de aplicação a GetConnectString: "
                           "endereço de FTP e diretório esperados como textos."));
    const QString connectString = destino.at(0).toString();
    const QString diretorio = destino.at(1).toString();
    // Checked before the transfer starts, so a wrong directory costs no download.
    if (!FileOps::DirectoryExists(diretorio))
        falha(QStringLiteral("Dir_Inv"));
    GetTableDataFTP(connectString, diretorio, destino.size() > 2 ? destino.at(2).toString() : QString());
}

void TfrmRedf::GetTableDataFTP(const QString &connectString, const QString &targetDir,
                               const QString &descricao)
{
    // The server owes only two texts; a third of another form (a newer server's, another server's) says
    // nothing about the archive, which is then checked as when none is sent.
    bool descricaoValida = false;
    ArchiveExpectation esperado = ArchiveExpectation::parse(descricao, &descricaoValida);
    if (!descricaoValida) {
        // The text comes from the server, so the log takes only its first 200 characters.
        qCWarning(lcTransfer).noquote()
            << "GetConnectString: third element ignored, not Size=N&Sha256=HEX:" << descricao.left(200);
        esperado = {};
    }

    QString address, login, password, path;
    FtpRetrieval::SeparaConnectString(connectString, address, login, password, path);

    const QString nomeArquivo = edtNmArquivo->text();
    const QString separador = FileOps::pathDelimiter();
    const QString arquivoLocal = targetDir + separador + nomeArquivo + QStringLiteral(".zip");
    const QString mesmoNome = targetDir + separador + nomeArquivo;
    // path is joined as it stands and must bring its own trailing separator: "out/" and "REDF1"
    // give "out/REDF1.zip", while "out" would give "outREDF1.zip".
    const QString arquivoRemoto = path + nomeArquivo + QStringLiteral(".zip");

    // A link at the archive's name is a stale file too: removed, never written through.
    if (FileOps::FileExists(arquivoLocal) || FtpRetrieval::isLink(arquivoLocal)) {
        // The old register goes only together with a stale archive. One standing alone is left to
        // the extraction, which may replace it.
        FileOps::DeleteFile(mesmoNome);
        FileOps::DeleteFile(arquivoLocal);
    }

    // The server keeps its copy unless the archive arrived and unpacked whole, so the user can retry.
    QString motivo;
    // The worker writes the outcome through references, so it is read only after run() has
    // returned.
    bool baixado = false;
    bool cancelado = false;
    // The register unpacks while the archive arrives; the extraction takes it only if the archive agrees.
    EarlyRegister antecipado(targetDir, nomeArquivo);
    {
        const CancellableTransfer transferencia;
        const TransferControl controle = transferencia.control(true);
        BlockingWait::run([&] {
            baixado = FtpRetrieval::BaixaArquivoFTP(address, login, password, arquivoLocal, arquivoRemoto,
                                                    &motivo, esperado.size, esperado.sha256, &controle,
                                                    &cancelado, &antecipado);
        });
    }
    // Tested before baixado, so that a cancelled transfer is reported as a cancel and not as a
    // failed download.
    if (cancelado)
        throw EOperationCancelled(kExportacaoCancelada);
    if (!baixado)
        throw Exception(motivo);

    // A refused archive does not stay beside the register: the server keeps its copy for a retry.
    try {
        // A new object brings a fresh flag and its own Cancel handler. It is declared before the
        // extractor, which holds a pointer to that flag, and so outlives it.
        const CancellableTransfer transferencia;
        ZipExtractor extrator;
        extrator.setArchive(arquivoLocal);
        extrator.setBaseDir(targetDir);
        extrator.setRegister(nomeArquivo);
        // Cancel still works during extraction, but no byte counts are shown.
        extrator.setControl(transferencia.control(false));
        extrator.setEarly(&antecipado);
        BlockingWait::run([&] { extrator.Extract(); });
    } catch (...) {
        // Runs for a cancel as well as for a failure; after a successful extraction the downloaded
        // archive stays in the directory.
        FileOps::DeleteFile(arquivoLocal);
        throw;
    }

    // No Cancel is offered here, since the register is already in place.
    netRedf->AppServerCall(AppServerContract::DelArquivo, {nomeArquivo});
}
