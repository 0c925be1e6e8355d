#pragma once

#include "InhouseExport.h"
#include "TForm.h"

class QGroupBox;
class QLabel;
class QFrame;
class QProgressBar;
class TButtonFlat;
class TMessages;

using TPanel = QFrame;
using TImage = QLabel;

// The suite's base form for import and export screens: a data group on the left, a menu strip with the
// button panel on the right, a progress panel, the screen code label and a message table.
// Its layout binds the create and close events to FormCreate and FormClose by name.
class INHOUSE_EXPORT TfrmPadrImportExport : public TForm
{
    Q_OBJECT
public:
    explicit TfrmPadrImportExport(QWidget *parent = nullptr);
    ~TfrmPadrImportExport() override;

    QLabel *lblCodTela;
    QGroupBox *grbDadosRel;
    TImage *Image1;
    TImage *Image2;
    TPanel *panMenu;
    TPanel *panBotoes;
    TButtonFlat *sbtImportExport;
    TPanel *panProgresso;
    QLabel *lblProgresso;
    QProgressBar *pgbProgresso;
    TMessages *msgPadrao;

public slots:
    void FormCreate(QObject *Sender);
    // Sets the close action to free: the closed window is released, not hidden.
    void FormClose(QObject *Sender, TCloseAction &Action);
};
