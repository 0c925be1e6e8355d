#pragma once

#include "InhouseExport.h"

#include <QDialog>

class QLineEdit;
class QTableView;
class TADOIBQuery;
class TLookupRows;

// The modal list of a lookup button: a filter line over a table of the query's visible fields.
// Typing filters the rows (any visible column containing the text, without regard to case); arrows
// move, Enter picks, Escape cancels. Rows are fetched lazily and have a fixed height, so a list of
// 100,000 rows opens and filters without a pause.
class INHOUSE_EXPORT TLookupDialog : public QDialog
{
    Q_OBJECT
public:
    TLookupDialog(TADOIBQuery *query, const QString &title, QWidget *parent = nullptr);
    ~TLookupDialog() override;

    int rowCount() const;                     // rows shown (after the filter); fetches every row
    QStringList rowTexts(int shownRow) const; // visible columns of a shown row
    QStringList headers() const;

    void setFilterText(const QString &text);
    // Makes the shown row current and the first row shown with the code in the first visible column.
    void selectCode(const QString &code);
    void selectShownRow(int shownRow);
    int currentShownRow() const;

    // The query's row (from 0) of the pick; -1 before a pick.
    int pickedSourceRow() const { return m_pickedRow; }
    // Picks the shown row as Enter would, and accepts.
    void pickRow(int shownRow);

    QLineEdit *filterEdit() const { return m_filter; }
    QTableView *view() const { return m_view; }

protected:
    void accept() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpView();
    void moveCurrent(QEvent *keyEvent);

    TADOIBQuery *m_query;
    QLineEdit *m_filter;
    QTableView *m_view;
    TLookupRows *m_rows;
    int m_pickedRow = -1;
};
