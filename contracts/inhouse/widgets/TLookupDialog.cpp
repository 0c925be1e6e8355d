#include "TLookupDialog.h"

#include "TADOIBQuery.h"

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

struct Column
{
    QString fieldName;
    QString header;
    int size;
};

QList<Column> visibleColumns(const TADOIBQuery *query)
{
    QList<Column> columns;
    for (const TADOIBStringField *field : query->Fields()) {
        if (field->Visible)
            columns.append({field->FieldName, field->displayName(), field->Size});
    }
    if (columns.isEmpty() && query->Fields().isEmpty() && query->Query()) {
        // A query without declared fields shows every column, as the database names them.
        const QSqlRecord record = query->Query()->record();
        for (int i = 0; i < record.count(); ++i)
            columns.append({record.fieldName(i), record.fieldName(i), TADOIBStringField::DefaultSize});
    }
    return columns;
}

} // namespace

// The query's model is lazy: rows arrive in batches as the view scrolls, and while no filter is typed
// the shown rows are exactly the model's rows, passed through untouched.
// Filtering must see every row, and reading 100,000 rows out of the model takes longer than a key
// may (bench_lookup: ~150 ms; a QSortFilterProxyModel over the fully fetched model took ~500 ms a
// key). So a filter key answers at once from the rows read so far, and the rest are read in slices
// of a few milliseconds while the event loop is idle, their matches appended as they are found. The
// rows read keep their visible texts case-folded in one flat vector; a text that contains the
// previous one (one more character typed) narrows the previous result instead of scanning again.
class TLookupDialog::Rows : public QAbstractTableModel
{
public:
    Rows(QSqlQueryModel *source, const QList<Column> &columns, QObject *parent)
        : QAbstractTableModel(parent), m_source(source)
    {
        for (const Column &column : columns) {
            m_columns.append(source ? source->record().indexOf(column.fieldName) : -1);
            m_headers.append(column.header);
            m_sizes.append(column.size);
        }
        m_idle.setInterval(0);
        connect(&m_idle, &QTimer::timeout, this, &Rows::readWhileIdle);
        if (source)
            followSource();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() || !m_source)
            return 0;
        return m_filtered ? int(m_shown.size()) : m_source->rowCount();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return text(sourceRow(index.row()), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size())
            return m_headers.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        if (parent.isValid() || !m_source)
            return false;
        return m_filtered ? !allRead() : m_source->canFetchMore();
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!canFetchMore(parent))
            return;
        if (m_filtered)
            readSlice(SliceRows);
        else
            m_source->fetchMore();
    }

    const QStringList &headers() const { return m_headers; }
    int columnChars(int column) const { return m_sizes.at(column); }
    int sourceRow(int shownRow) const { return m_filtered ? m_shown.at(shownRow) : shownRow; }

    QString text(int row, int column) const
    {
        const int sourceColumn = m_columns.at(column);
        if (sourceColumn < 0 || !m_source)
            return {};
        return m_source->data(m_source->index(row, sourceColumn)).toString();
    }

    void fetchAll()
    {
        while (canFetchMore({}))
            fetchMore({});
    }

    // Whether shownRow exists, reading on up to it.
    bool reach(int shownRow)
    {
        while (shownRow >= rowCount() && canFetchMore({}))
            fetchMore({});
        return shownRow >= 0 && shownRow < rowCount();
    }

    // The first shown row whose column holds exactly value; -1 when none.
    int find(int column, const QString &value)
    {
        int shown = 0;
        for (; shown < rowCount(); ++shown) {
            if (text(sourceRow(shown), column) == value)
                return shown;
        }
        if (!canFetchMore({}))
            return -1;
        // Reading on as one reset spares the view an insertion per batch of rows.
        beginResetModel();
        m_quiet = true;
        int found = -1;
        for (; found < 0 && reach(shown); ++shown) {
            if (text(sourceRow(shown), column) == value)
                found = shown;
        }
        m_quiet = false;
        endResetModel();
        return found;
    }

    void setFilter(const QString &filter)
    {
        if (!m_source)
            return;
        const QString needle = filter.toCaseFolded();
        const bool narrowing = m_filtered && needle.contains(m_needle);
        beginResetModel();
        if (needle.isEmpty()) {
            m_idle.stop();
            m_filtered = false;
            m_shown.clear();
        } else {
            narrowing ? narrow(needle) : scanRead(needle);
            m_needle = needle;
            m_filtered = true;
            readRows(m_source->rowCount(), false); // the rows the model holds already
            if (!allRead())
                m_idle.start();
        }
        m_needle = needle;
        endResetModel();
    }

private:
    static constexpr int SliceRows = 256;
    static constexpr qint64 SliceNanoseconds = 4'000'000;

    void followSource()
    {
        connect(m_source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    if (!m_filtered && !m_quiet)
                        beginInsertRows({}, first, last);
                });
        connect(m_source, &QAbstractItemModel::rowsInserted, this, [this] {
            if (!m_filtered && !m_quiet)
                endInsertRows();
        });
        connect(m_source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
            forget();
            endResetModel();
        });
        // The query closed under the list (the database went away): nothing is left to show.
        connect(m_source, &QObject::destroyed, this, [this] {
            beginResetModel();
            forget();
            endResetModel();
        });
    }

    void forget()
    {
        m_idle.stop();
        m_folded.clear();
        m_read = 0;
        m_filtered = false;
        m_shown.clear();
        m_needle.clear();
    }

    bool allRead() const
    {
        return !m_source || (m_read >= m_source->rowCount() && !m_source->canFetchMore());
    }

    // Reads the model's rows up to end into the text index; those that pass the filter are appended
    // to the shown rows (announced when notify, i.e. outside a reset).
    void readRows(int end, bool notify)
    {
        const int columns = int(m_columns.size());
        std::vector<int> passed;
        for (; m_read < end; ++m_read) {
            for (int column = 0; column < columns; ++column)
                m_folded.push_back(text(m_read, column).toCaseFolded());
            if (matches(m_read, m_needle))
                passed.push_back(m_read);
        }
        if (passed.empty())
            return;
        const int first = int(m_shown.size());
        if (notify)
            beginInsertRows({}, first, first + int(passed.size()) - 1);
        m_shown.insert(m_shown.end(), passed.begin(), passed.end());
        if (notify)
            endInsertRows();
    }

    void readSlice(int rows)
    {
        const int end = m_read + rows;
        const bool quiet = std::exchange(m_quiet, true);
        while (end > m_source->rowCount() && m_source->canFetchMore())
            m_source->fetchMore();
        m_quiet = quiet;
        readRows(std::min(end, m_source->rowCount()), !m_quiet);
    }

    void readWhileIdle()
    {
        QElapsedTimer slice;
        slice.start();
        while (m_filtered && !allRead() && slice.nsecsElapsed() < SliceNanoseconds)
            readSlice(SliceRows);
        if (!m_filtered || allRead())
            m_idle.stop();
    }

    bool matches(int row, const QString &needle) const
    {
        const size_t columns = m_columns.size();
        const QString *texts = m_folded.data() + size_t(row) * columns;
        for (size_t column = 0; column < columns; ++column) {
            if (texts[column].contains(needle))
                return true;
        }
        return false;
    }

    void scanRead(const QString &needle)
    {
        m_shown.clear();
        for (int row = 0; row < m_read; ++row) {
            if (matches(row, needle))
                m_shown.push_back(row);
        }
    }

    void narrow(const QString &needle)
    {
        const auto gone =
            std::remove_if(m_shown.begin(), m_shown.end(), [&](int row) { return !matches(row, needle); });
        m_shown.erase(gone, m_shown.end());
    }

    QPointer<QSqlQueryModel> m_source;
    QList<int> m_columns; // the model's column of each shown column
    QStringList m_headers;
    QList<int> m_sizes;
    std::vector<QString> m_folded; // visible texts of the rows read, case-folded, row after row
    int m_read = 0;
    QTimer m_idle;
    bool m_quiet = false; // inside a reset of our own: no row signals
    bool m_filtered = false;
    QString m_needle;
    std::vector<int> m_shown; // the model's rows that pass the filter, in order
};

TLookupDialog::TLookupDialog(TADOIBQuery *query, const QString &title, QWidget *parent)
    : QDialog(parent), m_query(query), m_filter(new QLineEdit(this)), m_view(new QTableView(this)),
      m_rows(
          new Rows(query ? query->Query() : nullptr, query ? visibleColumns(query) : QList<Column>{}, this))
{
    setWindowTitle(title);
    m_filter->setObjectName(QStringLiteral("edtFiltro"));
    m_filter->setPlaceholderText(QStringLiteral("Digite para filtrar"));
    m_filter->setClearButtonEnabled(true);
    m_filter->installEventFilter(this);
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
        if (currentShownRow() < 0)
            selectShownRow(0);
    });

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
        const int width = (chars + 2) * charWidth + 8;
        m_view->setColumnWidth(column, width);
        tableWidth += width;
    }
    m_view->setMinimumSize(tableWidth + m_view->verticalScrollBar()->sizeHint().width() + 4,
                           VisibleRows * rowHeight + columns->sizeHint().height());
}

int TLookupDialog::rowCount() const
{
    m_rows->fetchAll();
    return m_rows->rowCount();
}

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

void TLookupDialog::selectCode(const QString &code)
{
    if (m_rows->columnCount() == 0)
        return;
    const int shown = m_rows->find(0, code);
    selectShownRow(shown < 0 ? 0 : shown);
    if (shown >= 0)
        m_view->scrollTo(m_view->currentIndex(), QAbstractItemView::PositionAtTop);
}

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
    if (!m_rows->reach(target))
        target = m_rows->rowCount() - 1;
    if (target >= 0)
        selectShownRow(target);
}
