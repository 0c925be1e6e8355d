// The screen's layout: every setting of its controls, queries, connection and messages, in one place.
#include "RedfLayout.h"
#include "RedfPictures.h"
#include "TfrmRedf.h"

#include "AppServerContract.h"
#include "InhousePalette.h"
#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TButtonFlat.h"
#include "TDateEditPlus.h"
#include "TMessages.h"
#include "TNetConnection.h"
#include "TdtmDBGeral.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <vector>

namespace {

// Nothing of the layout is built at load: the tables are made on the first creation.
constexpr QRgb clInfoBk = 0xFFFFE1;
// These colours carry no alpha byte. QColor::fromRgb ignores alpha and gives an opaque colour, so
// 0xRRGGBB is enough here.
constexpr QRgb clBtnFace = 0xF0F0F0;
constexpr QRgb clBlue = 0x0000FF;

// The pointer to member says which field of the form receives the new label, so one loop in
// loadLayout can create and store them all. A new label needs a member in the class and a row in
// labels().
struct LabelSpec
{
    QLabel *TfrmRedf::*member;
    const char *name;
    const char *caption;
    QRect geometry;
    // When true, adjustSize replaces the width and height given in geometry and only the position
    // counts. When false, the size stays as written, as with the 124 by 14 of Label1.
    bool autoSize;
};

// loadLayout maps Entry to clInfoBk and Display to clBtnFace. The colour is independent of
// enabled: edtNrInscricao is an Entry field that starts disabled.
enum class Colour { Entry, Display };

struct EditSpec
{
    QLineEdit *TfrmRedf::*member;
    const char *name;
    QRect geometry;
    // Must be "" and not nullptr when there is no mask, because loadLayout reads the first
    // character without a null check.
    const char *inputMask; // empty: free text
    // QLineEdit takes its limit from the mask when it has one, so for the two code fields the mask
    // decides and the 2 in the table agrees with it.
    int maxLength;
    Colour colour;
    bool enabled;
};

// Refers to an edit and a data source through members of the form, not by name. Both must have
// been created before the button is, as loadLayout reads those members at that moment.
struct LookupSpec
{
    TBtnPesquisa *TfrmRedf::*member;
    const char *name;
    QRect geometry;
    QLineEdit *TfrmRedf::*associate;
    const char *title;
    TDataSource *TfrmRedf::*dataSource; // nullptr: none at start
    const char *emptyError;
    bool enabled;
};

struct MonthSpec
{
    TDateEditPlus *TfrmRedf::*member;
    const char *name;
    QRect geometry;
};

// Describes one column of a query and the form member that gets the resulting field. The position
// in the list matters: loadLayout pairs specs and created fields by index.
struct FieldSpec
{
    TADOIBStringField *TfrmRedf::*member;
    const char *name;
    const char *column;
    const char *displayLabel; // nullptr: labelled by the column name
    int size;                 // 0: the field kind's default width
    bool required;
    bool visible;
};

// One row yields a data source, a query and its fields. The names in params have to match the :P_
// placeholders in the sql lines.
struct QuerySpec
{
    TADOIBQuery *TfrmRedf::*member;
    const char *name;
    TDataSource *TfrmRedf::*dataSource;
    const char *dataSourceName;
    std::vector<const char *> sql; // UTF-8 lines
    std::vector<const char *> params;
    QList<FieldSpec> fields;
};

// Two optional digits; blanks are not kept in the text.
constexpr const char *codeMask = "00; ";

// The layout's texts are written as UTF-8 literals; this says so once for a list of them.
QStringList utf8List(const std::vector<const char *> &texts)
{
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// The table is a function-local static, built on the first call and kept until the program ends,
// so returning a reference is sound. The other table functions below work the same way.
const QList<LabelSpec> &labels()
{
    static const QList<LabelSpec> table = {
        {&TfrmRedf::lblImposto, "lblImposto", "Imposto", {6, 15, 45, 13}, true},
        {&TfrmRedf::lblEmpresa, "lblEmpresa", "Empresa", {6, 40, 49, 13}, true},
        {&TfrmRedf::lblInscricao, "lblInscricao", "Inscrição", {6, 65, 53, 13}, true},
        {&TfrmRedf::Label3, "Label3", "Referência", {6, 90, 63, 13}, true},
        {&TfrmRedf::Label4, "Label4", "a", {270, 90, 8, 13}, true},
        {&TfrmRedf::Label1, "Label1", "Nome do Arquivo", {6, 117, 124, 14}, false},
    };
    return table;
}

// The limits follow the columns behind the fields: 2 for the tax and company codes, 16 for a
// registration, as in the Size values in queries(). 32767 is QLineEdit's own default, so the two
// name fields are in effect unlimited. The name fields and the registration start disabled.
const QList<EditSpec> &edits()
{
    static const QList<EditSpec> table = {
        {&TfrmRedf::medCdImposto, "medCdImposto", {162, 12, 25, 21}, codeMask, 2, Colour::Entry, true},
        {&TfrmRedf::edtNmImposto, "edtNmImposto", {220, 12, 259, 21}, "", 32767, Colour::Display, false},
        {&TfrmRedf::medCdEmpresa, "medCdEmpresa", {162, 37, 25, 21}, codeMask, 2, Colour::Entry, true},
        {&TfrmRedf::edtNmEmpresa, "edtNmEmpresa", {220, 37, 259, 21}, "", 32767, Colour::Display, false},
        {&TfrmRedf::edtNrInscricao, "edtNrInscricao", {162, 62, 170, 21}, "", 16, Colour::Entry, false},
        {&TfrmRedf::edtNmArquivo, "edtNmArquivo", {162, 112, 292, 21}, "", 16, Colour::Entry, true},
    };
    return table;
}

// The registration button starts disabled and without a data source, because it can serve either
// the state or the municipal query and the layout does not choose between them.
const QList<LookupSpec> &lookups()
{
    static const QList<LookupSpec> table = {
        {&TfrmRedf::btpImposto,
         "btpImposto",
         {193, 12, 21, 21},
         &TfrmRedf::medCdImposto,
         "Imposto",
         &TfrmRedf::dtsImposto,
         "Não há imposto cadastrado.",
         true},
        {&TfrmRedf::btpEmpresa,
         "btpEmpresa",
         {193, 37, 21, 21},
         &TfrmRedf::medCdEmpresa,
         "Empresa",
         &TfrmRedf::dtsEmpresa,
         "Não há empresa cadastrada.",
         true},
        {&TfrmRedf::btpInscricao,
         "btpInscricao",
         {338, 62, 21, 21},
         &TfrmRedf::edtNrInscricao,
         "Inscrição",
         nullptr,
         "Não há inscrição cadastrada para a empresa informada.",
         false},
    };
    return table;
}

// Both editors share a row with the label "a" between them: the first ends at x = 162 + 100 = 262,
// the label stands at 270 and the second editor starts at 284.
const QList<MonthSpec> &months()
{
    static const QList<MonthSpec> table = {
        {&TfrmRedf::depMesInicial, "depMesInicial", {162, 87, 100, 21}},
        {&TfrmRedf::depMesFinal, "depMesFinal", {284, 87, 100, 21}},
    };
    return table;
}

// Tab order of the screen's own controls.
const QStringList &tabOrder()
{
    // These are object names, which loadLayout looks up among the direct children of the group
    // box. A control renamed in its own table has to be renamed here too, or the lookup finds
    // nothing.
    static const QStringList table =
        utf8List({"medCdImposto", "btpImposto", "edtNmImposto", "medCdEmpresa", "btpEmpresa", "edtNmEmpresa",
                  "edtNrInscricao", "btpInscricao", "depMesInicial", "depMesFinal", "edtNmArquivo"});
    return table;
}

// A condition such as (CDIMPOSTO = :P_IMPOSTO OR :P_TIMPOSTO = 'T') makes one statement serve two
// uses. With 'T' in the second parameter all rows come back; with another value there, P_IMPOSTO =
// '01' gives just the tax 01. The two registration queries apply this to the registration alone
// and still filter by company.
const QList<QuerySpec> &queries()
{
    static const QList<QuerySpec> table = {
        {&TfrmRedf::qryImposto,
         "qryImposto",
         &TfrmRedf::dtsImposto,
         "dtsImposto",
         {"SELECT CDIMPOSTO, SGIMPOSTO, NMIMPOSTO, IDORGARRECAD", "FROM IMPOSTO",
          "WHERE (CDIMPOSTO = :P_IMPOSTO OR :P_TIMPOSTO = 'T')", "ORDER BY CDIMPOSTO", " "},
         {"P_IMPOSTO", "P_TIMPOSTO"},
         {{&TfrmRedf::qryImpostoCDIMPOSTO, "qryImpostoCDIMPOSTO", "CDIMPOSTO", "Código", 2, true, true},
          {&TfrmRedf::qryImpostoSGIMPOSTO, "qryImpostoSGIMPOSTO", "SGIMPOSTO", "Sigla", 10, false, true},
          {&TfrmRedf::qryImpostoNMIMPOSTO, "qryImpostoNMIMPOSTO", "NMIMPOSTO", "Nome", 30, false, true},
          {&TfrmRedf::qryImpostoIDORGARRECAD, "qryImpostoIDORGARRECAD", "IDORGARRECAD", nullptr, 1, false,
           false}}},
        {&TfrmRedf::qryEmpresa,
         "qryEmpresa",
         &TfrmRedf::dtsEmpresa,
         "dtsEmpresa",
         {"SELECT CDEMPRESA, NMEMPRESA", "FROM EMPRESA",
          "WHERE (CDEMPRESA = :P_EMPRESA OR :P_TEMPRESA = 'T')", "ORDER BY CDEMPRESA"},
         {"P_EMPRESA", "P_TEMPRESA"},
         {{&TfrmRedf::qryEmpresaCDEMPRESA, "qryEmpresaCDEMPRESA", "CDEMPRESA", "Código", 2, true, true},
          {&TfrmRedf::qryEmpresaNMEMPRESA, "qryEmpresaNMEMPRESA", "NMEMPRESA", "Nome", 40, false, true}}},
        {&TfrmRedf::qryInscrEstad,
         "qryInscrEstad",
         &TfrmRedf::dtsInscrEstad,
         "dtsInscrEstad",
         {"SELECT CDEMPRESA, CDINSCESTA, NRINSJURIEST", "FROM INSCRESTAD",
          "WHERE CDEMPRESA   = :P_EMPRESA AND", "      (CDINSCESTA = :P_INSCESTA OR :P_TINSCESTA = 'T')",
          "ORDER BY CDINSCESTA", " "},
         {"P_EMPRESA", "P_INSCESTA", "P_TINSCESTA"},
         {{&TfrmRedf::qryInscrEstadCDEMPRESA, "qryInscrEstadCDEMPRESA", "CDEMPRESA", nullptr, 2, true, false},
          {&TfrmRedf::qryInscrEstadCDINSCESTA, "qryInscrEstadCDINSCESTA", "CDINSCESTA", "Código", 16, true,
           true},
          {&TfrmRedf::qryInscrEstadNRINSJURIEST, "qryInscrEstadNRINSJURIEST", "NRINSJURIEST", nullptr, 0,
           false, false}}},
        {&TfrmRedf::qryInscrMunicip,
         "qryInscrMunicip",
         &TfrmRedf::dtsInscrMuni,
         "dtsInscrMuni",
         {"SELECT CDINSCMUNI", "FROM INSCRMUNICIP", "WHERE (CDEMPRESA      = :P_EMPRESA) AND",
          "      (CDINSCMUNI = :P_INSCMUNI OR :P_TINSCMUNI = 'T')", ""},
         {"P_EMPRESA", "P_INSCMUNI", "P_TINSCMUNI"},
         {{&TfrmRedf::qryInscrMunicipCDINSCMUNI, "qryInscrMunicipCDINSCMUNI", "CDINSCMUNI", nullptr, 16, true,
           true}}},
    };
    return table;
}

// An entry is a key, a bar and the text shown to the user. The keys follow no single spelling
// pattern (Impo_Cad, InscEsta_cad, INSCR_INF), so copy them exactly. The keys qryInscrEstad and
// qryInscrMunicip are also the object names of two queries, with a readable name as their text.
const QStringList &messages()
{
    static const QStringList table = utf8List({
        "Impo_Inf|Imposto deve ser informado. ",
        "Impo_Cad|Imposto não cadastrado. ",
        "InscMuni|Não há inscrição municipal cadastrada para a empresa informada. ",
        "InscEsta|Não há inscrição estadual cadastrada para a empresa informada. ",
        "Empr_Inf|Empresa deve ser informada.  ",
        "Empr_Cad|Empresa não cadastrada.  ",
        "INFO_COD_PAIS|País deve ser informado.  ",
        "COD_NAO_CAD|País não cadastrado.  ",
        "Referencia_Inf|Referência deve ser informada.  ",
        "InscMuni_Inf|Inscrição municipal deve ser informada.  ",
        "InscEsta_Inf|Inscrição estadual deve ser informada. ",
        "InscMuni_Cad|Inscrição municipal não cadastrada.  ",
        "InscEsta_cad|Inscrição estadual não cadastrada.  ",
        "Sucess|Exportação foi concluída com sucesso.  ",
        "Reg_vazio|Bloco(s) deve ser informado(s).",
        "INSCR_INF|Inscrição deve ser informada.",
        "DTINICIAL_INF|Data inicial deve ser informada.",
        "DTFINAL|Data final deve ser informada.",
        "Dt_inv|Data inicial deve ser menor ou igual a data final.",
        "Estado|Estado",
        "Versao_Inf|A identificação do convênio deve ser informada.",
        "qryInscrEstad|Inscrição Estadual",
        "qryInscrMunicip|Inscrição Municipal",
        "Carg_Serv|Carregando dados do servidor...",
        "Final_Inf|Finalidade do arquivo deve ser informada.",
        "Param_Inf|Parâmetros para geração do arquivo magnético devem ser informados.",
        "Arq_Inf|Nome do arquivo deve ser informado.",
        "ESTADO_INFO|Estado deve ser informado.",
        "Est_Info|Estado deve ser informado.",
        "Env_Arq|Baixando arquivo via FTP...",
        "Dir_Inv|Diretório inválido para baixar arquivo.",
        "Chr_Inv|O arquivo deve conter um nome válido.",
    });
    return table;
}

// A row holds an object name, an event name and a slot name. All three are plain text, so the
// compiler does not notice a misspelling or a slot renamed in the class.
const QList<TEventBinding> &events()
{
    static const QList<TEventBinding> table = {
        {"", "OnActivate", "FormActivate"},
        {"netRedf", "BeforeConnect", "netRedfBeforeConnect"},
        {"sbtImportExport", "OnClick", "sbtImportExportClick"},
        {"medCdImposto", "OnChange", "medCdImpostoChange"},
        {"medCdImposto", "OnExit", "medCdImpostoExit"},
        {"btpImposto", "OnBeforePesq", "btpImpostoBeforePesq"},
        {"btpImposto", "OnAfterPesq", "btpImpostoAfterPesq"},
        {"medCdEmpresa", "OnChange", "medCdEmpresaChange"},
        {"medCdEmpresa", "OnExit", "medCdEmpresaExit"},
        {"btpEmpresa", "OnBeforePesq", "btpEmpresaBeforePesq"},
        {"btpEmpresa", "OnAfterPesq", "btpEmpresaAfterPesq"},
        {"edtNrInscricao", "OnExit", "edtNrInscricaoExit"},
        {"btpInscricao", "OnBeforePesq", "btpInscricaoBeforePesq"},
        {"btpInscricao", "OnAfterPesq", "btpInscricaoAfterPesq"},
        {"depMesInicial", "OnExit", "depMesInicialExit"},
        {"depMesFinal", "OnExit", "depMesFinalExit"},
        {"edtNmArquivo", "OnKeyPress", "edtNmArquivoKeyPress"},
    };
    return table;
}

// Names the query and gives it the declared SQL, parameters and fields (returned in declared order).
QList<TADOIBStringField *> declareQuery(TADOIBQuery &query, const QuerySpec &item)
{
    query.setObjectName(QLatin1StringView(item.name));
    query.SQL = utf8List(item.sql);
    // Parameters are declared as strings, so a code like '01' keeps its leading zero when it is
    // bound. The list made by utf8List is a temporary, but the range-based for keeps it alive for
    // the whole loop.
    for (const QString &param : utf8List(item.params))
        query.AddParam(param, TFieldType::ftString, TParamType::ptUnknown);
    QList<TADOIBStringField *> fields;
    for (const FieldSpec &f : item.fields) {
        TADOIBStringField *field = query.AddField(QLatin1StringView(f.name), QLatin1StringView(f.column));
        field->setObjectName(QLatin1StringView(f.name));
        // A null label leaves DisplayLabel untouched, and a size of 0 below does the same for
        // Size; NRINSJURIEST uses both.
        if (f.displayLabel)
            field->DisplayLabel = QString::fromUtf8(f.displayLabel);
        if (f.size > 0)
            field->Size = f.size;
        field->Required = f.required;
        field->Visible = f.visible;
        // One field is appended for each spec, with none skipped, and loadLayout relies on that
        // when it walks both lists with the same index.
        fields << field;
    }
    return fields;
}

// The size is in pixels, to go with the pixel geometry of the tables. The font is set on a label
// before adjustSize, since bold text needs more width than the default font would measure.
QFont labelFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

} // namespace

// Works on elements the base class must already have created, such as grbDadosRel and panMenu,
// which it uses without a check. The order inside is binding: data sources, then queries, labels
// and edits, then lookup buttons that point at edits and sources, then the tab order over finished
// controls.
void TfrmRedf::loadLayout()
{
    setObjectName(QStringLiteral("frmRedf"));
    setWindowTitle(QStringLiteral("Registro Eletrônico de Documento Fiscal - REDF"));
    SetClientSize(575, 139);
    SetDesignedPosition(440, 243);
    SetFormStyle(TFormStyle::fsMDIChild);
    SetVisibleAtCreation(true);

    // What the screen changes in the inherited elements.
    lblCodTela->setText(QStringLiteral("DCL47213"));
    // The client area is 575 by 139. The group box takes the left 520 pixels and the menu panel
    // starts at x = 520 with the same height, leaving 55 pixels for it. Change these numbers
    // together with SetClientSize.
    grbDadosRel->resize(520, 139);
    Image1->move(556, 479);
    Image2->move(556, 497);
    panMenu->setGeometry(520, panMenu->y(), panMenu->width(), 139);
    sbtImportExport->SetHint(QStringLiteral("Exportar"));
    sbtImportExport->SetGlyph(RedfPictures::exportGlyph(), 2);
    panProgresso->setGeometry(481, 561, 479, 20);
    lblProgresso->move(257, lblProgresso->y());
    pgbProgresso->setGeometry(pgbProgresso->x(), 19, 477, 0);
    pgbProgresso->setVisible(false);
    msgPadrao->Messages = messages();

    // Data sources first: queries and lookup buttons name them.
    for (const QuerySpec &item : queries()) {
        // The form is the parent and so the owner. The member is filled here so that the next loop
        // and the lookup buttons can read it back.
        auto *source = new TDataSource(this);
        source->setObjectName(QLatin1StringView(item.dataSourceName));
        this->*item.dataSource = source;
    }
    for (const QuerySpec &item : queries()) {
        auto *query = new TADOIBQuery(this);
        const QList<TADOIBStringField *> fields = declareQuery(*query, item);
        // Without the shared data module the queries are still created and declared, but have no
        // connection, database or transaction. The screen can therefore be laid out with no
        // database behind it.
        if (dtmDBGeral) {
            query->ADOConnection = dtmDBGeral->adcGeral;
            query->DataBase = dtmDBGeral->dtbGeral;
            query->Transaction = dtmDBGeral->ibtGeral;
        }
        // Stores each created field in its form member; index i means the same column in both
        // lists because declareQuery keeps the declared order.
        for (qsizetype i = 0; i < fields.size(); ++i)
            this->*item.fields.at(i).member = fields.at(i);
        TDataSource *source = this->*item.dataSource;
        // The link is made in both directions: the source knows its query, and the query knows its
        // source.
        source->DataSet = query;
        query->DataSource = source;
        this->*item.member = query;
    }

    for (const LabelSpec &item : labels()) {
        auto *label = new QLabel(QString::fromUtf8(item.caption), grbDadosRel);
        label->setObjectName(QLatin1StringView(item.name));
        label->setFont(labelFont());
        label->setGeometry(item.geometry);
        // Runs after the font and geometry are set: the width depends on the bold font, and
        // adjustSize changes the size while keeping the position.
        if (item.autoSize)
            label->adjustSize();
        this->*item.member = label;
    }
    // LabelSpec has no enabled column, so this label is disabled by hand to match its edit and its
    // button, which the tables start disabled.
    lblInscricao->setEnabled(false);

    for (const EditSpec &item : edits()) {
        auto *edit = new QLineEdit(grbDadosRel);
        edit->setObjectName(QLatin1StringView(item.name));
        edit->setGeometry(item.geometry);
        // Free-text fields skip the call, so that codeMask applies to the tax and company codes
        // alone.
        if (*item.inputMask)
            edit->setInputMask(QLatin1StringView(item.inputMask));
        edit->setMaxLength(item.maxLength);
        InhousePalette::setFieldColour(edit,
                                       QColor::fromRgb(item.colour == Colour::Entry ? clInfoBk : clBtnFace));
        edit->setEnabled(item.enabled);
        this->*item.member = edit;
    }

    for (const LookupSpec &item : lookups()) {
        auto *button = new TBtnPesquisa(grbDadosRel);
        button->setObjectName(QLatin1StringView(item.name));
        button->setGeometry(item.geometry);
        // Copies the pointer as it is now. If this loop ran before the one for the edits, the
        // button would get a member that had not been assigned yet.
        button->Associate = this->*item.associate;
        button->Title = QString::fromUtf8(item.title);
        // The test is on the pointer to member itself: applying a null one with ->* is undefined
        // behaviour. The registration button takes the null branch.
        button->DataSource = item.dataSource ? this->*item.dataSource : nullptr;
        button->EmptyError = QString::fromUtf8(item.emptyError);
        button->SetHint(QStringLiteral("Pesquisar"));
        button->SetGlyph(RedfPictures::lookupGlyph(), 2);
        button->setEnabled(item.enabled);
        button->setFocusPolicy(Qt::StrongFocus); // a stop of the tab order
        this->*item.member = button;
    }

    for (const MonthSpec &item : months()) {
        auto *editor = new TDateEditPlus(grbDadosRel);
        editor->setObjectName(QLatin1StringView(item.name));
        editor->setGeometry(item.geometry);
        editor->SetEditStyle(TDateEditStyle::desUpDown);
        // With the day hidden the editor shows a month and not a full date, which suits a range
        // given in months.
        editor->SetShowDia(false);
        editor->SetValidDateColor(QColor::fromRgb(clBlue));
        // Seven names starting with Sunday; keep the order and the count when changing the texts.
        editor->NomeSemana = utf8List({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"});
        editor->SaveTime = false;
        editor->FocusButton = false;
        editor->SetButtonBitmap(RedfPictures::calendarBitmap());
        editor->SetColor(QColor::fromRgb(clInfoBk));
        this->*item.member = editor;
    }

    QWidget *previous = nullptr;
    // QWidget::setTabOrder links two widgets at a time, so the loop chains each control to the one
    // before it. The first has no predecessor and only becomes the start of the chain.
    for (const QString &name : tabOrder()) {
        // Direct children only, so a widget nested inside a date editor cannot be picked up by
        // mistake.
        auto *control = grbDadosRel->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
    // Only now: the tab order skips controls that take no focus.
    edtNmImposto->setFocusPolicy(Qt::NoFocus);
    edtNmEmpresa->setFocusPolicy(Qt::NoFocus);

    netRedf = new TNetConnection(this);
    netRedf->setObjectName(QStringLiteral("netRedf"));
    // The name comes from the shared contract header and is not spelled out here.
    netRedf->ServerName = AppServerContract::ServerName;
    netRedf->ThrowException = false;

    // Comes last because the rows refer to objects by name, and the controls and the connection
    // have received their names by now.
    addEventTable(events());
}

namespace RedfLayout {

// Gives the names in declared order: qryImposto, qryEmpresa, qryInscrEstad, qryInscrMunicip. They
// are the names the two functions below accept.
QStringList queryNames()
{
    QStringList names;
    for (const QuerySpec &item : queries())
        names << QLatin1StringView(item.name);
    return names;
}

// Compares names exactly, including case. An unknown name returns false and leaves the query as it
// was; on a match the field pointers are dropped, as no form is there to hold them.
bool declareQuery(TADOIBQuery &query, const QString &name)
{
    for (const QuerySpec &item : queries()) {
        if (name == QLatin1StringView(item.name)) {
            ::declareQuery(query, item);
            return true;
        }
    }
    return false;
}

// Builds a query without a form, a parent or a connection, and the caller owns it. An unknown name
// gives a null pointer, so test the result before using it.
std::unique_ptr<TADOIBQuery> makeQuery(const QString &name)
{
    auto query = std::make_unique<TADOIBQuery>();
    // The condition is evaluated before the move, so the query is still valid while it is being
    // declared. On false the local pointer destroys it.
    return declareQuery(*query, name) ? std::move(query) : nullptr;
}

QStringList messages()
{
    // The leading :: is essential: without it the function would call itself without end.
    return ::messages();
}

} // namespace RedfLayout
