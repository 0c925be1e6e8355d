/*
 * Lays out the base import and export screen at fixed pixel positions, without a layout manager,
 * and binds its form events. The widgets are children of the form or of its panels, so Qt deletes
 * them with it. The event table is added last, after the widgets that FormCreate() resets exist.
 */
#include "TfrmPadrImportExport.h"

#include "InhousePalette.h"
#include "SuiteIcon.h"
#include "TButtonFlat.h"
#include "TMessages.h"

#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

namespace {

constexpr int kDataWidth = 520;
constexpr int kDataHeight = 139;
constexpr int kMenuWidth = 55;
constexpr int kProgressHeight = 20;

// Returns the widget's own type, so a member is created, named and placed in one statement. The
// geometry counts from the parent's corner.
template <class W> W *named(W *widget, const char *name, const QRect &geometry)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

QFrame *panel(QWidget *parent, const char *name, const QRect &geometry, QFrame::Shadow shadow)
{
    auto *frame = named(new QFrame(parent), name, geometry);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(shadow);
    return frame;
}

} // namespace

TfrmPadrImportExport::TfrmPadrImportExport(QWidget *parent) : TForm(parent)
{
    setObjectName(QStringLiteral("frmPadrImportExport"));
    SetFormStyle(TFormStyle::fsMDIChild);
    setWindowIcon(SuiteIcon::icon());
    setPalette(InhousePalette::withReadableDisabled(palette()));
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPointSize(8);
    setFont(base);
    // 520 + 55 = 575 pixels wide and 139 + 20 = 159 high.
    SetClientSize(kDataWidth + kMenuWidth, kDataHeight + kProgressHeight);

    grbDadosRel = named(new QGroupBox(this), "grbDadosRel", QRect(0, 0, kDataWidth, kDataHeight));
    Image1 = named(new QLabel(grbDadosRel), "Image1", QRect(472, 16, 40, 40));
    Image2 = named(new QLabel(grbDadosRel), "Image2", QRect(472, 64, 40, 40));

    panMenu = panel(this, "panMenu", QRect(kDataWidth, 0, kMenuWidth, kDataHeight), QFrame::Raised);
    panBotoes = panel(panMenu, "panBotoes", QRect(4, 4, kMenuWidth - 8, 44), QFrame::Sunken);
    sbtImportExport = named(new TButtonFlat(panBotoes), "sbtImportExport", QRect(6, 5, 35, 34));

    lblCodTela = named(new QLabel(panMenu), "lblCodTela", QRect(2, kDataHeight - 17, kMenuWidth - 4, 13));
    QFont small = base;
    small.setPointSize(7);
    lblCodTela->setFont(small);
    lblCodTela->setAlignment(Qt::AlignCenter);

    panProgresso = panel(this, "panProgresso",
                         QRect(0, kDataHeight, kDataWidth + kMenuWidth, kProgressHeight), QFrame::Raised);
    lblProgresso = named(new QLabel(panProgresso), "lblProgresso", QRect(4, 3, 250, 13));
    // Ends at 258 + 313 = 571, 4 pixels short of the panel's width. These numbers do not follow
    // kDataWidth, so a new width means changing them too.
    pgbProgresso = named(new QProgressBar(panProgresso), "pgbProgresso", QRect(258, 2, 313, 16));
    // Progress is given as a percentage; QProgressBar ignores values outside the range.
    pgbProgresso->setRange(0, 100);
    pgbProgresso->setTextVisible(false);

    msgPadrao = new TMessages(this);
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));

    addEventTable({{"", "OnCreate", "FormCreate"}, {"", "OnClose", "FormClose"}});
}

TfrmPadrImportExport::~TfrmPadrImportExport() = default;

void TfrmPadrImportExport::FormCreate(QObject *Sender)
{
    Q_UNUSED(Sender);
    // A new screen starts with no work in progress.
    lblProgresso->clear();
    pgbProgresso->reset();
}

// Action is passed by reference and replaces the value it came with. A pointer kept to the screen
// must not be used once it has closed.
void TfrmPadrImportExport::FormClose(QObject *Sender, TCloseAction &Action)
{
    Q_UNUSED(Sender);
    Action = caFree;
}
