#include "TDateEditPlus.h"

#include "ControlEvents.h"
#include "Exception.h"
#include "HandlerBinding.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kButtonWidth = 16;
constexpr int kMinYear = 1900;
constexpr int kMaxYear = 9999;

// Qt masks: '0' is an optional digit, so an untouched editor shows blanks and the separators.
const QString kMonthMask = QStringLiteral("00/0000; ");
const QString kDayMask = QStringLiteral("00/00/0000; ");

bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// "MM/YYYY" or "DD/MM/YYYY", every position filled.
QDate parseEntry(const QString &text, bool showDia)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != (showDia ? 3 : 2))
        return {};
    for (const QString &part : parts) {
        if (!allDigits(part))
            return {};
    }
    const int year = parts.last().toInt();
    const int month = parts.at(parts.size() - 2).toInt();
    const int day = showDia ? parts.first().toInt() : 1;
    if (parts.last().size() != 4 || parts.at(parts.size() - 2).size() != 2 || year < kMinYear ||
        year > kMaxYear)
        return {};
    if (showDia && parts.first().size() != 2)
        return {};
    return QDate(year, month, day); // invalid for month 0 or 13, day 31 of April, ...
}

QPixmap defaultCalendarGlyph()
{
    QPixmap glyph(16, 16);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(1, 2, 13, 12);
    painter.fillRect(2, 3, 12, 3, QColor(0x80, 0, 0));
    for (int y = 8; y <= 12; y += 2) {
        for (int x = 3; x <= 11; x += 3)
            painter.drawPoint(x, y);
    }
    return glyph;
}

QToolButton *makeButton(QWidget *parent, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    return button;
}

} // namespace

TDateEditPlus::TDateEditPlus(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_upButton(makeButton(this, "upButton")),
      m_downButton(makeButton(this, "downButton")), m_calendarButton(makeButton(this, "calendarButton"))
{
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->setInputMask(kDayMask);
    m_edit->installEventFilter(this);
    m_textColor = m_edit->palette().color(QPalette::Text);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);

    m_upButton->setArrowType(Qt::UpArrow);
    m_downButton->setArrowType(Qt::DownArrow);
    m_calendarButton->setAutoRepeat(false);
    m_calendarButton->setIcon(defaultCalendarGlyph());
    connect(m_upButton, &QToolButton::clicked, this, [this] { StepMonth(1); });
    connect(m_downButton, &QToolButton::clicked, this, [this] { StepMonth(-1); });
    connect(m_calendarButton, &QToolButton::clicked, this, &TDateEditPlus::ShowPicker);
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        refreshLook();
        OnChange.fire(this);
    });

    resize(100, 21);
    placeButtons();
    refreshLook();
}

TDateEditPlus::~TDateEditPlus() = default;

void TDateEditPlus::SetEditStyle(TDateEditStyle style)
{
    m_style = style;
    placeButtons();
}

void TDateEditPlus::SetShowDia(bool show)
{
    if (show == m_showDia)
        return;
    const QDate date = GetDate();
    m_showDia = show;
    m_edit->setInputMask(show ? kDayMask : kMonthMask);
    SetDate(date);
}

void TDateEditPlus::SetValidDateColor(const QColor &color)
{
    m_validColor = color;
    refreshLook();
}

void TDateEditPlus::SetColor(const QColor &color)
{
    m_color = color;
    refreshLook();
}

void TDateEditPlus::SetButtonBitmap(const QPixmap &bitmap)
{
    m_calendarButton->setIcon(bitmap.isNull() ? defaultCalendarGlyph() : bitmap);
}

QString TDateEditPlus::Text() const
{
    return m_edit->displayText();
}

void TDateEditPlus::SetText(const QString &text)
{
    m_edit->setText(text);
}

void TDateEditPlus::SetDate(const QDate &date)
{
    if (!date.isValid()) {
        m_edit->clear();
        return;
    }
    m_edit->setText(date.toString(m_showDia ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("MM/yyyy")));
}

bool TDateEditPlus::IsValidDate() const
{
    return GetDate().isValid();
}

QDate TDateEditPlus::GetDate() const
{
    return parseEntry(Text(), m_showDia);
}

void TDateEditPlus::CheckValidDate()
{
    if (IsValidDate())
        return;
    m_edit->setFocus(Qt::OtherFocusReason);
    const QString entry = Text().trimmed();
    const bool blank = !std::any_of(entry.begin(), entry.end(), [](QChar c) { return c.isDigit(); });
    throw Exception(blank ? QStringLiteral("Data inválida.")
                          : QStringLiteral("Data inválida: %1.").arg(entry));
}

void TDateEditPlus::StepMonth(int steps)
{
    const QDate current = GetDate();
    QDate next;
    if (current.isValid()) {
        next = current.addMonths(steps);
    } else {
        const QDate today = QDate::currentDate();
        next = m_showDia ? today : QDate(today.year(), today.month(), 1);
    }
    if (next.year() < kMinYear || next.year() > kMaxYear)
        return;
    SetDate(next);
}

void TDateEditPlus::ShowPicker()
{
    const QDate current = GetDate();
    QWidget *popup = m_showDia ? makeCalendar()
                               : makeMonthPicker((current.isValid() ? current : QDate::currentDate()).year());
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
}

QWidget *TDateEditPlus::makeCalendar()
{
    auto *calendar = new QCalendarWidget(this);
    calendar->setWindowFlags(Qt::Popup);
    calendar->setObjectName(QStringLiteral("calendarPicker"));
    calendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    calendar->setFirstDayOfWeek(Qt::Sunday);
    calendar->setDateRange(QDate(kMinYear, 1, 1), QDate(kMaxYear, 12, 31));
    if (IsValidDate())
        calendar->setSelectedDate(GetDate());
    connect(calendar, &QCalendarWidget::clicked, this, [this, calendar](QDate date) {
        calendar->close();
        pick(date);
    });
    connect(calendar, &QCalendarWidget::activated, this, [this, calendar](QDate date) {
        calendar->close();
        pick(date);
    });
    return calendar;
}

QWidget *TDateEditPlus::makeMonthPicker(int year)
{
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("monthPicker"));
    popup->setFrameShape(QFrame::Box);
    auto *grid = new QGridLayout(popup);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);

    auto *previous = new QToolButton(popup);
    previous->setObjectName(QStringLiteral("previousYear"));
    previous->setArrowType(Qt::LeftArrow);
    auto *next = new QToolButton(popup);
    next->setObjectName(QStringLiteral("nextYear"));
    next->setArrowType(Qt::RightArrow);
    auto *yearLabel = new QLabel(QString::number(year), popup);
    yearLabel->setObjectName(QStringLiteral("year"));
    yearLabel->setAlignment(Qt::AlignCenter);
    grid->addWidget(previous, 0, 0);
    grid->addWidget(yearLabel, 0, 1);
    grid->addWidget(next, 0, 2);
    auto stepYear = [yearLabel](int delta) {
        const int shown = std::clamp(yearLabel->text().toInt() + delta, kMinYear, kMaxYear);
        yearLabel->setText(QString::number(shown));
    };
    connect(previous, &QToolButton::clicked, popup, [stepYear] { stepYear(-1); });
    connect(next, &QToolButton::clicked, popup, [stepYear] { stepYear(1); });

    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    for (int month = 1; month <= 12; ++month) {
        auto *button = new QToolButton(popup);
        button->setObjectName(QStringLiteral("month%1").arg(month));
        button->setText(brazil.monthName(month, QLocale::ShortFormat));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(button, 1 + (month - 1) / 3, (month - 1) % 3);
        connect(button, &QToolButton::clicked, this, [this, popup, yearLabel, month] {
            const QDate date(yearLabel->text().toInt(), month, 1);
            popup->close();
            pick(date);
        });
    }
    return popup;
}

void TDateEditPlus::pick(const QDate &date)
{
    SetDate(date);
    m_edit->setFocus(Qt::PopupFocusReason);
}

bool TDateEditPlus::bindEvent(const QByteArray &event, QObject *receiver, const char *handler)
{
    if (event == "OnExit") {
        ControlEvents::attachExit(this, HandlerBinding::notify(receiver, handler));
        return true;
    }
    if (event == "OnChange") {
        OnChange = HandlerBinding::notify(receiver, handler);
        return true;
    }
    return false;
}

QSize TDateEditPlus::sizeHint() const
{
    return QSize(100, m_edit->sizeHint().height());
}

bool TDateEditPlus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & Qt::AltModifier && key->key() == Qt::Key_Down) {
            ShowPicker();
            return true;
        }
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            StepMonth(key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TDateEditPlus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void TDateEditPlus::showEvent(QShowEvent *event)
{
    const Qt::FocusPolicy policy = FocusButton ? Qt::StrongFocus : Qt::NoFocus;
    for (QToolButton *button : {m_upButton, m_downButton, m_calendarButton})
        button->setFocusPolicy(policy);
    QWidget::showEvent(event);
}

void TDateEditPlus::placeButtons()
{
    const int h = height();
    int right = width();
    const bool upDown = m_style == TDateEditStyle::desUpDown;
    m_upButton->setVisible(upDown);
    m_downButton->setVisible(upDown);
    if (upDown) {
        right -= kButtonWidth;
        m_upButton->setGeometry(right, 0, kButtonWidth, h / 2);
        m_downButton->setGeometry(right, h / 2, kButtonWidth, h - h / 2);
    }
    right -= kButtonWidth + 2;
    m_calendarButton->setGeometry(right, 0, kButtonWidth + 2, h);
    m_edit->setGeometry(0, 0, right, h);
}

void TDateEditPlus::refreshLook()
{
    const QDate date = GetDate();
    QPalette palette = m_edit->palette();
    if (m_color.isValid())
        palette.setColor(QPalette::Base, m_color);
    palette.setColor(QPalette::Text, date.isValid() && m_validColor.isValid() ? m_validColor : m_textColor);
    m_edit->setPalette(palette);
    if (m_showDia && date.isValid() && NomeSemana.size() == 7)
        m_edit->setToolTip(NomeSemana.at(date.dayOfWeek() % 7)); // Qt counts Monday 1 .. Sunday 7
    else
        m_edit->setToolTip(QString());
}
