/*
 * Gathers what a user chooses for one export (a tax, a company, a registration, a month range and
 * a file name) and declares the handlers that react to those choices. loadLayout creates the
 * controls, queries and data sources and stores them in the public pointers, so it has to run
 * before a handler touches one of them. The handlers are bound by name from a text table in the
 * layout, so renaming a bound slot here needs the same change there.
 */
#pragma once

#include "ScreenExport.h"
#include "TfrmPadrImportExport.h"

class QLabel;
class QLineEdit;
class TADOIBQuery;
class TADOIBStringField;
class TBtnPesquisa;
class TDataSource;
class TDateEditPlus;
class TNetConnection;

using TMaskEdit = QLineEdit;
using TEdit = QLineEdit;

// The export screen of the fiscal-document register (REDF).
class SCREEN_EXPORT TfrmRedf : public TfrmPadrImportExport
{
    Q_OBJECT
public:
    explicit TfrmRedf(QWidget *parent = nullptr);
    ~TfrmRedf() override;

    // These pointers have no initialiser here; loadLayout assigns them. The widgets are made as
    // children of the inherited group box, which deletes them with itself, so they need no delete
    // of their own.
    QLabel *lblImposto;
    QLabel *lblEmpresa;
    QLabel *lblInscricao;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label1;
    TMaskEdit *medCdImposto;
    TBtnPesquisa *btpImposto;
    TEdit *edtNmImposto;
    TMaskEdit *medCdEmpresa;
    TBtnPesquisa *btpEmpresa;
    TEdit *edtNmEmpresa;
    TEdit *edtNrInscricao;
    TBtnPesquisa *btpInscricao;
    TDateEditPlus *depMesInicial;
    TDateEditPlus *depMesFinal;
    TEdit *edtNmArquivo;

    // The field pointers are what AddField returned for the query's columns, so they belong with
    // that query. State and municipal registrations come from different tables and so have a query
    // and a data source each.
    TADOIBQuery *qryImposto;
    TADOIBStringField *qryImpostoCDIMPOSTO;
    TADOIBStringField *qryImpostoSGIMPOSTO;
    TADOIBStringField *qryImpostoNMIMPOSTO;
    TADOIBStringField *qryImpostoIDORGARRECAD;
    TADOIBQuery *qryEmpresa;
    TADOIBStringField *qryEmpresaCDEMPRESA;
    TADOIBStringField *qryEmpresaNMEMPRESA;
    TADOIBQuery *qryInscrEstad;
    TADOIBStringField *qryInscrEstadCDEMPRESA;
    TADOIBStringField *qryInscrEstadCDINSCESTA;
    TADOIBStringField *qryInscrEstadNRINSJURIEST;
    TADOIBQuery *qryInscrMunicip;
    TADOIBStringField *qryInscrMunicipCDINSCMUNI;
    TDataSource *dtsImposto;
    TDataSource *dtsEmpresa;
    TDataSource *dtsInscrEstad;
    TDataSource *dtsInscrMuni;
    TNetConnection *netRedf;

public slots:
    void FormCreate(QObject *Sender);
    void FormActivate(QObject *Sender);
    void FormClose(QObject *Sender, TCloseAction &Action);
    void netRedfBeforeConnect(QObject *Sender);

    void medCdImpostoChange(QObject *Sender);
    void medCdEmpresaChange(QObject *Sender);
    void medCdImpostoExit(QObject *Sender);
    void medCdEmpresaExit(QObject *Sender);
    void edtNrInscricaoExit(QObject *Sender);
    void depMesInicialExit(QObject *Sender);
    void depMesFinalExit(QObject *Sender);

    void btpImpostoBeforePesq(QObject *Sender, bool &Flag);
    void btpImpostoAfterPesq(QObject *Sender);
    void btpEmpresaBeforePesq(QObject *Sender, bool &Flag);
    void btpEmpresaAfterPesq(QObject *Sender);
    void btpInscricaoBeforePesq(QObject *Sender, bool &Flag);
    void btpInscricaoAfterPesq(QObject *Sender);
    void edtNmArquivoKeyPress(QObject *Sender, QChar &Key);

    void sbtImportExportClick(QObject *Sender);

private:
    void loadLayout();

    void Vd_Imposto(bool required);
    void Vd_Empresa(bool required);
    void Vd_Inscricao(bool required);
    void Vd_Data(bool required);
    void AbreQuerys();
    // descricao: the optional "Size=N&Sha256=HEX" the server sends with the connection string.
    void GetTableDataFTP(const QString &connectString, const QString &targetDir,
                         const QString &descricao = QString());

    // The collecting-body code of the tax in the current row of qryImposto, read afresh.
    QString orgArrecad() const;
    // Must leave by throwing or ending the program: with [[noreturn]], coming back to the caller
    // is undefined behaviour.
    [[noreturn]] void falha(const QString &key) const;
    void removeArquivosAntigos(const QString &nomeArquivo) const;
};
