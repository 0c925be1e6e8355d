/*
 * Serves a lazy query model to a view in two modes: passed straight through, or as the list of
 * source rows that contain the filter text. Without a filter, followSource() relays the source's
 * insertions; with one, they are ignored and readRows() announces the matches itself. m_folded
 * holds the texts of the first m_read rows, and m_shown lists matching rows among them in
 * ascending order, so the three must change together.
 */
#include "TLookupRows.h"

#include <QElapsedTimer>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <algorithm>
#include <utility>

TLookupRows::TLookupRows(QSqlQueryModel *source, const QList<LookupColumn> &columns, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    for (const LookupColumn &column : columns) {
        // A field the model lacks is kept as -1 and shows empty texts, so columns, headers and
        // sizes stay aligned.
        m_columns.append(source ? source->record().indexOf(column.fieldName) : -1);
        m_headers.append(column.header);
        m_sizes.append(column.size);
    }
    // An interval of 0 fires once the pending events are handled, so keys come before reading on.
    m_idle.setInterval(0);
    connect(&m_idle, &QTimer::timeout, this, &TLookupRows::readWhileIdle);
    if (source)
        followSource();
}

int TLookupRows::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_source)
        return 0;
    return m_filtered ? int(m_shown.size()) : m_source->rowCount();
}

int TLookupRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TLookupRows::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return text(sourceRow(index.row()), index.column());
}

QVariant TLookupRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TLookupRows::canFetchMore(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_source)
        return false;
    // With a filter, the source may be fully fetched while some of its rows are not yet in the
    // text index; allRead() checks both.
    return m_filtered ? !allRead() : m_source->canFetchMore();
}

// A filtered call may read a whole slice and show no new row, so callers loop until canFetchMore()
// is false.
void TLookupRows::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    if (m_filtered)
        readSlice(SliceRows);
    else
        m_source->fetchMore();
}

// The row counts in the source, not in the shown list; callers translate with sourceRow() first.
QString TLookupRows::text(int row, int column) const
{
    const int sourceColumn = m_columns.at(column);
    if (sourceColumn < 0 || !m_source)
        return {};
    return m_source->data(m_source->index(row, sourceColumn)).toString();
}

void TLookupRows::fetchAll()
{
    while (canFetchMore({}))
        fetchMore({});
}

bool TLookupRows::reach(int shownRow)
{
    while (shownRow >= rowCount() && canFetchMore({}))
        fetchMore({});
    return shownRow >= 0 && shownRow < rowCount();
}

// The rows already shown are searched first, without a reset. Reading on resets the model and
// drops the view's current row, so the caller must select again.
int TLookupRows::find(int column, const QString &value)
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
    // Both readSlice() and the relayed source signals check this flag; row insertions must not be
    // announced inside a reset.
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

// Going from "an" to "ana" narrows, since a row without "an" cannot hold "ana"; going back scans
// the rows read again. Clearing the filter keeps m_folded and m_read for the next one.
void TLookupRows::setFilter(const QString &filter)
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
        // Must be set before readRows(), which matches new rows against m_needle.
        m_needle = needle;
        m_filtered = true;
        readRows(m_source->rowCount(), false); // the rows the model holds already
        if (!allRead())
            m_idle.start();
    }
    m_needle = needle;
    endResetModel();
}

void TLookupRows::followSource()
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
        // The QPointer is already null when destroyed is emitted, so rowCount() gives 0 from here
        // on.
        forget();
        endResetModel();
    });
}

void TLookupRows::forget()
{
    m_idle.stop();
    m_folded.clear();
    m_read = 0;
    m_filtered = false;
    m_shown.clear();
    m_needle.clear();
}

bool TLookupRows::allRead() const
{
    return !m_source || (m_read >= m_source->rowCount() && !m_source->canFetchMore());
}

// Matches are collected first because beginInsertRows() needs the range before m_shown changes: 10
// shown rows and 3 new matches announce rows 10 to 12.
void TLookupRows::readRows(int end, bool notify)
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

void TLookupRows::readSlice(int rows)
{
    const int end = m_read + rows;
    const bool quiet = std::exchange(m_quiet, true);
    while (end > m_source->rowCount() && m_source->canFetchMore())
        m_source->fetchMore();
    // Restored before readRows(), so matches are announced unless the caller was already quiet, as
    // find() is.
    m_quiet = quiet;
    readRows(std::min(end, m_source->rowCount()), !m_quiet);
}

// The time is checked between slices, so a slice once begun runs to its end.
void TLookupRows::readWhileIdle()
{
    QElapsedTimer slice;
    slice.start();
    while (m_filtered && !allRead() && slice.nsecsElapsed() < SliceNanoseconds)
        readSlice(SliceRows);
    if (!m_filtered || allRead())
        m_idle.stop();
}

// The needle must be case-folded like the texts. With 4 columns, the texts of row 3 start at index
// 12.
bool TLookupRows::matches(int row, const QString &needle) const
{
    const size_t columns = m_columns.size();
    const QString *texts = m_folded.data() + size_t(row) * columns;
    for (size_t column = 0; column < columns; ++column) {
        if (texts[column].contains(needle))
            return true;
    }
    return false;
}

void TLookupRows::scanRead(const QString &needle)
{
    m_shown.clear();
    for (int row = 0; row < m_read; ++row) {
        if (matches(row, needle))
            m_shown.push_back(row);
    }
}

// Tests just the rows already shown, so it is right only when the new text contains the previous
// one.
void TLookupRows::narrow(const QString &needle)
{
    const auto gone =
        std::remove_if(m_shown.begin(), m_shown.end(), [&](int row) { return !matches(row, needle); });
    m_shown.erase(gone, m_shown.end());
}
