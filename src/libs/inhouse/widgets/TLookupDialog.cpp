/*
 * Builds the modal list and turns keys, clicks and filter text into a current row and finally a
 * pick. Row numbers come in two kinds: shown rows, which change with the filter, and the query's
 * own rows. TLookupRows translates between them, and the pick is stored as the query's row.
 * Selecting, stepping and picking go through reach(), which reads further rows when needed, so a
 * row number is checked before it is used. Enter, the Selecionar button and a double click all end
 * in pickRow().
 */
#include "TLookupDialog.h"

#include "TADOIBQuery.h"
#include "TLookupRows.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int VisibleRows = 15;
constexpr int MaxColumnChars = 50;

QList<LookupColumn> visibleColumns(const TADOIBQuery *query)
{
    QList<LookupColumn> columns;
    for (const TADOIBStringField *field : query->Fields()) {
        if (field->Visible)
            columns.append({field->FieldName, field->displayName(), field->Size});
    }
    // A query whose declared fields are all hidden keeps an empty column list; this fallback is
    // for a query that declares none.
    if (columns.isEmpty() && query->Fields().isEmpty() && query->Query()) {
        // A query without declared fields shows every column, as the database names them.
        const QSqlRecord record = query->Query()->record();
        for (int i = 0; i < record.count(); ++i)
            columns.append({record.fieldName(i), record.fieldName(i), TADOIBStringField::DefaultSize});
    }
    return columns;
}

} // namespace

// A null query gives a null source and no columns, so the dialog opens with an empty list.
TLookupDialog::TLookupDialog(TADOIBQuery *query, const QString &title, QWidget *parent)
    : QDialog(parent), m_query(query), m_filter(new QLineEdit(this)), m_view(new QTableView(this)),
      m_rows(new TLookupRows(query ? query->Query() : nullptr,
                             query ? visibleColumns(query) : QList<LookupColumn>{}, this))
{
    setWindowTitle(title);
    m_filter->setObjectName(QStringLiteral("edtFiltro"));
    m_filter->setPlaceholderText(QStringLiteral("Digite para filtrar"));
    m_filter->setClearButtonEnabled(true);
    // The focus can stay in the filter line while the arrows move in the list, because its key
    // presses pass through eventFilter() first.
    m_filter->installEventFilter(this);
    // setFilter() resets the model, which drops the view's current row, so a row must be made
    // current again after a change.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_rows->setFilter(text);
        // Only among the rows read so far: the key must not wait for the rest.
        if (m_rows->rowCount() > 0)
            selectShownRow(0);
        else
            m_view->selectionModel()->clear();
    });
    // Matches found while idle: the first one becomes current when none is.
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, [this] {
        // A row that is already current stays so when later matches are appended below it.
        if (currentShownRow() < 0)
            selectShownRow(0);
    });

    // Gives the view its model, and with it the selection model that selectShownRow() needs below.
    setUpView();

    auto *pick = new QPushButton(QStringLiteral("Selecionar"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    // Enter is handled by the filter line and the list, so no button is the dialog's default.
    pick->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(pick, &QPushButton::clicked, this, &TLookupDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &TLookupDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(pick);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_view);
    layout->addLayout(buttons);

    m_filter->setFocus();
    // With the first row current, Enter can pick at once.
    selectShownRow(0);
}

TLookupDialog::~TLookupDialog() = default;

void TLookupDialog::setUpView()
{
    m_view->setObjectName(QStringLiteral("grdLista"));
    m_view->setModel(m_rows);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setAlternatingRowColors(true);
    m_view->installEventFilter(this);
    connect(m_view, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { pickRow(index.row()); });

    // Row heights never depend on the contents: sizing rows to contents reads every row.
    const int rowHeight = m_view->fontMetrics().height() + 6;
    QHeaderView *rows = m_view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rowHeight);
    rows->hide();

    // Column widths come from the fields' sizes, once, not from the rows' texts.
    QHeaderView *columns = m_view->horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(true);
    const int charWidth = m_view->fontMetrics().averageCharWidth();
    int tableWidth = 0;
    for (int column = 0; column < m_rows->columnCount(); ++column) {
        const int chars = std::min(
            MaxColumnChars, std::max(m_rows->columnChars(column), int(m_rows->headers().at(column).size())));
        // With a size of 10, a header of 6 letters and 7 pixels a character, the width is (10 + 2)
        // * 7 + 8 = 92 pixels. A size of 200 counts as 50 and gives 372.
        const int width = (chars + 2) * charWidth + 8;
        m_view->setColumnWidth(column, width);
        tableWidth += width;
    }
    m_view->setMinimumSize(tableWidth + m_view->verticalScrollBar()->sizeHint().width() + 4,
                           VisibleRows * rowHeight + columns->sizeHint().height());
}

// The lazy model counts just the rows it holds, so the count is right only after reading to the
// end. That is slow on a long list; the filter and key handlers ask m_rows instead.
int TLookupDialog::rowCount() const
{
    m_rows->fetchAll();
    return m_rows->rowCount();
}

// Gives an empty list for a negative row or one past the end.
QStringList TLookupDialog::rowTexts(int shownRow) const
{
    QStringList texts;
    if (!m_rows->reach(shownRow))
        return texts;
    const int row = m_rows->sourceRow(shownRow);
    for (int column = 0; column < m_rows->columnCount(); ++column)
        texts.append(m_rows->text(row, column));
    return texts;
}

QStringList TLookupDialog::headers() const
{
    return m_rows->headers();
}

void TLookupDialog::setFilterText(const QString &text)
{
    m_filter->setText(text);
}

// The search covers the rows the filter lets through and compares the whole text, case included. A
// missing code makes the first row current, after the query has been read to its end.
void TLookupDialog::selectCode(const QString &code)
{
    if (m_rows->columnCount() == 0)
        return;
    const int shown = m_rows->find(0, code);
    selectShownRow(shown < 0 ? 0 : shown);
    if (shown >= 0)
        m_view->scrollTo(m_view->currentIndex(), QAbstractItemView::PositionAtTop);
}

// A row that does not exist clears the current row too, so currentShownRow() then gives -1 and
// Enter picks nothing.
void TLookupDialog::selectShownRow(int shownRow)
{
    if (!m_rows->reach(shownRow)) {
        m_view->selectionModel()->clear();
        return;
    }
    const QModelIndex index = m_rows->index(shownRow, 0);
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    m_view->scrollTo(index);
}

int TLookupDialog::currentShownRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A row that does not exist is ignored and the dialog stays open. The base accept() is called by
// name because the override below calls pickRow() and would recurse without end.
void TLookupDialog::pickRow(int shownRow)
{
    if (!m_rows->reach(shownRow))
        return;
    m_pickedRow = m_rows->sourceRow(shownRow);
    QDialog::accept();
}

void TLookupDialog::accept()
{
    // The Selecionar button and Enter pick the current row; with no row shown there is nothing to pick.
    const int shown = currentShownRow();
    if (shown >= 0)
        pickRow(shown);
}

// Sees key presses before the filter line and the table do. Returning true ends the key here, so
// the table does not move a second time. Other keys, Escape included, take their usual way.
bool TLookupDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || (watched != m_filter && watched != m_view))
        return QDialog::eventFilter(watched, event);
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        moveCurrent(event);
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

// No current row counts as -1, so Down goes to row 0. With pages of 15 rows, Page Up from row 3
// gives max(0, -12) = 0. In a list of 20 rows, Page Down from row 10 aims at 25 and ends on row
// 19.
void TLookupDialog::moveCurrent(QEvent *keyEvent)
{
    const int page =
        std::max(1, m_view->viewport()->height() / m_view->verticalHeader()->defaultSectionSize());
    int step = 0;
    switch (static_cast<QKeyEvent *>(keyEvent)->key()) {
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Down:
        step = 1;
        break;
    case Qt::Key_PageUp:
        step = -page;
        break;
    default:
        step = page;
        break;
    }
    const int current = currentShownRow();
    int target = std::max(0, current + step);
    // A target past the end makes reach() read everything, so rowCount() - 1 is the real last row;
    // an empty list gives -1 and selects nothing.
    if (!m_rows->reach(target))
        target = m_rows->rowCount() - 1;
    if (target >= 0)
        selectShownRow(target);
}
