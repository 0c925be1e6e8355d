#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <vector>

class QSqlQueryModel;

// One visible column of a lookup list: the query's field, its header and its width in characters.
struct LookupColumn
{
    QString fieldName;
    QString header;
    int size;
};

// The rows a lookup list shows: the query's model, narrowed by the filter typed over it.
//
// The query's model is lazy: rows arrive in batches as the view scrolls, and while no filter is typed
// the shown rows are exactly the model's rows, passed through untouched.
// Filtering must see every row, and reading 100,000 rows out of the model takes longer than a key
// may (bench_lookup: ~150 ms; a QSortFilterProxyModel over the fully fetched model took ~500 ms a
// key). So a filter key answers at once from the rows read so far, and the rest are read in slices
// of a few milliseconds while the event loop is idle, their matches appended as they are found. The
// rows read keep their visible texts case-folded in one flat vector; a text that contains the
// previous one (one more character typed) narrows the previous result instead of scanning again.
class TLookupRows : public QAbstractTableModel
{
public:
    TLookupRows(QSqlQueryModel *source, const QList<LookupColumn> &columns, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    const QStringList &headers() const { return m_headers; }
    int columnChars(int column) const { return m_sizes.at(column); }
    int sourceRow(int shownRow) const { return m_filtered ? m_shown.at(shownRow) : shownRow; }
    QString text(int row, int column) const;

    void fetchAll();
    // Whether shownRow exists, reading on up to it.
    bool reach(int shownRow);
    // The first shown row whose column holds exactly value; -1 when none.
    int find(int column, const QString &value);
    void setFilter(const QString &filter);

private:
    static constexpr int SliceRows = 256;
    static constexpr qint64 SliceNanoseconds = 4'000'000;

    void followSource();
    void forget();
    bool allRead() const;
    // Reads the model's rows up to end into the text index; those that pass the filter are appended
    // to the shown rows (announced when notify, i.e. outside a reset).
    void readRows(int end, bool notify);
    void readSlice(int rows);
    void readWhileIdle();
    bool matches(int row, const QString &needle) const;
    void scanRead(const QString &needle);
    void narrow(const QString &needle);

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
