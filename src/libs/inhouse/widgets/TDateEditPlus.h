#pragma once

#include "InhouseExport.h"
#include "TEvent.h"
#include "TEventHost.h"

#include <QColor>
#include <QDate>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QToolButton;

enum class TDateEditStyle { desUpDown, desButton };

// A masked date editor. With ShowDia false it holds a month and a year ("MM/YYYY"); its date is the
// first day of that month, so two editors' dates compare as their months do. Up and down keys and
// buttons step the month; the calendar button picks a month. An untouched editor is empty (blanks).
class INHOUSE_EXPORT TDateEditPlus : public QWidget, public TEventHost
{
    Q_OBJECT
public:
    explicit TDateEditPlus(QWidget *parent = nullptr);
    ~TDateEditPlus() override;

    TDateEditStyle EditStyle() const { return m_style; }
    void SetEditStyle(TDateEditStyle style);
    bool ShowDia() const { return m_showDia; }
    void SetShowDia(bool show);
    QColor ValidDateColor() const { return m_validColor; }
    void SetValidDateColor(const QColor &color);
    void SetColor(const QColor &color);
    void SetButtonBitmap(const QPixmap &bitmap);

    QStringList NomeSemana; // weekday names, Sunday first: the hint of a day entry
    bool SaveTime = false;
    bool FocusButton = false; // read when the editor is shown

    TNotifyEvent OnChange;

    QString Text() const; // what the editor shows, blanks included ("  /    " when empty)
    void SetText(const QString &text);
    void SetDate(const QDate &date);
    bool IsValidDate() const;
    QDate GetDate() const; // invalid QDate when the entry is not a valid date
    // Raises Exception (the user sees it) when the entry is not a valid date, after putting the focus
    // in the editor.
    void CheckValidDate();

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *upButton() const { return m_upButton; }
    QToolButton *downButton() const { return m_downButton; }
    QToolButton *calendarButton() const { return m_calendarButton; }

    // One month later (steps > 0) or earlier, as the up and down keys and buttons do. An entry that is
    // not a valid date steps to the current month.
    void StepMonth(int steps);
    // Opens the month picker (a calendar when the day is shown) under the editor.
    void ShowPicker();

    bool bindEvent(const QByteArray &event, QObject *receiver, const char *handler) override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeButtons();
    void refreshLook();
    QWidget *makeMonthPicker(int year);
    QWidget *makeCalendar();
    void pick(const QDate &date);

    QLineEdit *m_edit;
    QToolButton *m_upButton;
    QToolButton *m_downButton;
    QToolButton *m_calendarButton;
    TDateEditStyle m_style = TDateEditStyle::desUpDown;
    bool m_showDia = true;
    QColor m_validColor;
    QColor m_color;
    QColor m_textColor;
};
