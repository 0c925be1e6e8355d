/*
 * Lays a veil with a turning wheel, a caption, progress and a Cancel button over a form's window,
 * and holds back the user's input to that window meanwhile. File-wide globals keep a single
 * overlay: ActiveShowAvi() creates it or changes its caption, the progress and cancel functions
 * act on it, and DeactiveShowAvi() takes it down. A timer turns the wheel, so it moves only while
 * some event loop runs. The overlay is a child of the covered window and can be destroyed with it,
 * hence the guarded pointers.
 */
#include "ShowAvi.h"

#include "BlockingWait.h"
#include "TForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace {

// About 30 frames a second; with 12 spokes the wheel turns once in 12 * 33 = 396 ms.
constexpr int kFrameMs = 33;
constexpr int kSpokes = 12;
constexpr qint64 kProgressRepaintMs = 200;

ShowAviClock::Clock g_clock;

// Only differences between two readings mean anything: the built-in timer starts at its first use,
// and a clock put in its place may start anywhere.
qint64 nowMs()
{
    if (g_clock)
        return g_clock();
    static const QElapsedTimer steady = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return steady.elapsed();
}

// Minutes are padded only after an hour: 65 gives "1:05" and 3725 gives "1:02:05".
QString clockText(qint64 seconds)
{
    const qint64 h = seconds / 3600;
    const QString ms = QStringLiteral("%1:%2")
                           .arg((seconds / 60) % 60, h > 0 ? 2 : 1, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return h > 0 ? QStringLiteral("%1:%2").arg(h).arg(ms) : ms;
}

// 1536 bytes give "1,5 KB" in the Brazilian locale; from 1048576 bytes on, the text changes to MB.
QString bytesText(const QLocale &locale, qint64 bytes)
{
    if (bytes < qint64{1024} * 1024)
        return QStringLiteral("%1 KB").arg(locale.toString(bytes / 1024.0, 'f', 1));
    return QStringLiteral("%1 MB").arg(locale.toString(bytes / (1024.0 * 1024.0), 'f', 1));
}

// The line under the bar: documents written and the time so far, or bytes received, rate and time left.
QString progressLine(TShowAviUnit unit, qint64 done, qint64 total, qint64 elapsedMs)
{
    const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    const qint64 seconds = elapsedMs / 1000;
    if (unit == TShowAviUnit::Documentos) {
        const QString count =
            total > 0
                ? QStringLiteral("%1 de %2 documentos").arg(locale.toString(done), locale.toString(total))
                : QStringLiteral("%1 documentos").arg(locale.toString(done));
        return QStringLiteral("%1 · %2").arg(count, clockText(seconds));
    }
    QString line = total > 0
                       ? QStringLiteral("%1 de %2").arg(bytesText(locale, done), bytesText(locale, total))
                       : bytesText(locale, done);
    // In the first half second the rate would rest on too little data. Example: 2 MB of 6 MB after
    // 4 s is 524288 bytes/s, shown as "512,0 KB/s"; the remaining 4 MB need 8 s, and the added
    // second gives "faltam 0:09", so it does not reach 0:00 while bytes are missing.
    if (elapsedMs >= 500 && done > 0) {
        const double rate = done * 1000.0 / elapsedMs;
        line += QStringLiteral(" · %1/s").arg(bytesText(locale, qint64(rate)));
        if (total > done)
            line += QStringLiteral(" · faltam %1").arg(clockText(qint64((total - done) / rate) + 1));
    }
    return line;
}

// A veil over the form's window with a turning wheel and the caption; it eats the user's input to that
// window while it shows.
class AviOverlay : public QWidget
{
public:
    AviOverlay(QWidget *host, const QString &caption)
        : QWidget(host), m_host(host), m_caption(caption), m_bar(new QProgressBar(this)),
          m_line(new QLabel(this)), m_cancel(new QPushButton(QStringLiteral("Cancelar"), this))
    {
        setObjectName(QStringLiteral("ShowAvi"));
        setFocusPolicy(Qt::NoFocus);
        m_bar->setObjectName(QStringLiteral("ShowAviProgress"));
        m_bar->setTextVisible(false);
        m_bar->setFocusPolicy(Qt::NoFocus);
        m_bar->hide();
        m_line->setObjectName(QStringLiteral("ShowAviProgressText"));
        m_line->setAlignment(Qt::AlignHCenter);
        m_line->hide();
        m_cancel->setObjectName(QStringLiteral("ShowAviCancel"));
        // The focus stays in the field it was in; a click or Esc presses the button.
        m_cancel->setFocusPolicy(Qt::NoFocus);
        m_cancel->hide();
        QObject::connect(m_cancel, &QPushButton::clicked, this, &AviOverlay::pressCancel);
        setGeometry(host->rect());
        m_timer.setInterval(kFrameMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % kSpokes;
            // Only the wheel turns: the veil over the whole window, repainted with everything under
            // it at every frame, took about a tenth of a core from the work being waited on.
            update(wheelRect());
        });
        m_timer.start();
        // Installed on the application and not on the host, because a filter on the host would not
        // see the events sent to the fields inside it.
        qApp->installEventFilter(this);
    }

    QWidget *host() const { return m_host; }
    int framesPainted() const { return m_painted; }

    // Only the progress belongs to a phase: an offered Cancel stays through a change of caption,
    // and repeating the same caption keeps the bar.
    void setCaption(const QString &caption)
    {
        if (caption != m_caption) {
            // A new phase starts without the last one's progress.
            m_bar->hide();
            m_line->hide();
            m_progressStart.reset();
        }
        m_caption = caption;
        placeChildren();
        update();
    }

    void setProgress(TShowAviUnit unit, qint64 done, qint64 total)
    {
        const qint64 now = nowMs();
        // Time is counted from the first report and not from the moment the overlay appeared. A
        // change of unit starts again, and clearing m_lastDrawn lets that report be drawn at once.
        if (!m_progressStart || unit != m_unit) {
            m_unit = unit;
            m_progressStart = now;
            m_lastDrawn.reset();
        }
        // The final report is drawn even inside the 200 ms pause, or the bar could stop short of
        // full.
        const bool last = total > 0 && done >= total;
        if (m_lastDrawn && now - *m_lastDrawn < kProgressRepaintMs && !last)
            return;
        m_lastDrawn = now;
        if (total > 0) {
            // QProgressBar counts in int: scale to per mille.
            m_bar->setRange(0, 1000);
            // 3 of 8 gives 375; a count beyond the total is held at 1000.
            m_bar->setValue(int(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
        } else {
            // An empty range makes QProgressBar show its busy animation, as the total is not
            // known.
            m_bar->setRange(0, 0);
        }
        m_line->setText(progressLine(unit, done, total, now - *m_progressStart));
        // isHidden() asks for the bar's own flag, whereas isVisible() would also be false while
        // the overlay itself is not shown.
        if (m_bar->isHidden()) {
            m_bar->show();
            m_line->show();
            placeChildren();
            update(); // the box grows
            return;
        }
        update(boxRect()); // the veil around the box does not change
    }

    // An empty function withdraws the offer. A new offer makes the button pressable again, even
    // after an earlier press.
    void offerCancel(std::function<void()> onCancel)
    {
        m_onCancel = std::move(onCancel);
        m_cancelPressed = false;
        m_cancel->setText(QStringLiteral("Cancelar"));
        m_cancel->setEnabled(bool(m_onCancel));
        m_cancel->setVisible(bool(m_onCancel));
        // Held for as long as an offer stands and created once, even if one offer replaces
        // another. It also ends when the overlay is deleted.
        if (m_onCancel && !m_inputScope)
            m_inputScope = std::make_unique<BlockingWait::UserInputScope>();
        else if (!m_onCancel)
            m_inputScope.reset();
        placeChildren();
        update();
    }

    QPushButton *cancelButton() const { return m_onCancel ? m_cancel : nullptr; }

    // Reached by a click and by Esc. A second press does nothing until a new offer is made.
    void pressCancel()
    {
        if (!m_onCancel || m_cancelPressed)
            return;
        // Set before the handler runs, since events processed inside it could bring another press.
        m_cancelPressed = true;
        m_cancel->setEnabled(false);
        m_cancel->setText(QStringLiteral("Cancelando..."));
        // The handler may run a local event loop; keep a copy in case it withdraws the offer.
        const std::function<void()> onCancel = m_onCancel;
        onCancel();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Counts each paint, including those caused by the window and not by the wheel's timer.
        ++m_painted;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(255, 255, 255, 120));

        const QRect box = boxRect();
        painter.setPen(palette().color(QPalette::Dark));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(box, 4, 4);
        drawWheel(painter, wheelCentre());

        painter.setPen(palette().color(QPalette::WindowText));
        // In the tight layout the caption gets one row that ends 60 pixels below the top of the
        // box, just above the first child at 62.
        const QRect text = compact() ? QRect(box.left() + 8, box.top() + 42, box.width() - 16, 18)
                                     : box.adjusted(8, 48, -8, -6);
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    }

    void resizeEvent(QResizeEvent *) override { placeChildren(); }

    // Sees the events of the whole application, so it first lets go of what does not concern the
    // host's window. Returning true swallows an event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_host && event->type() == QEvent::Resize)
            setGeometry(m_host->rect());
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // isAncestorOf() stops at window borders, so a separate dialog whose parent is the host
        // keeps its input.
        if (widget != m_host && !m_host->isAncestorOf(widget))
            return false;
        if (event->type() == QEvent::Close && widget->isWindow()) {
            event->ignore(); // the window stays while the work it waits on runs
            return true;
        }
        if (!isUserInput(event->type()))
            return false;
        if (widget == m_cancel && m_cancel->isVisible())
            return false; // the one control that answers while the animation shows
        // Esc is swallowed even when no Cancel is offered; pressCancel() then simply returns.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            pressCancel();
            return true;
        }
        // Qt delivers a key whose override was accepted as an ordinary KeyPress, which comes back
        // through this filter and is dealt with above.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept(); // no shortcut of the form's window runs either
        return true;
    }

private:
    // Mouse moves and focus changes are not listed and pass through.
    static bool isUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

    // With progress or a Cancel button the box packs its rows tighter to fit the screen's low window.
    bool compact() const { return !m_bar->isHidden() || !m_cancel->isHidden(); }

    QRect boxRect() const
    {
        // The plain box is 90 high. The tight one is 64, plus 32 for the bar and 30 for the
        // button, so 126 with both; a small window shrinks it to leave a margin of 4 on each side.
        int wanted = 90;
        if (compact())
            wanted = 64 + (m_bar->isHidden() ? 0 : 32) + (m_cancel->isHidden() ? 0 : 30);
        const int w = std::min(width() - 8, 300);
        const int h = std::min(height() - 8, wanted);
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    }

    // Bar and line under the caption, the button at the bottom of the box.
    void placeChildren()
    {
        const QRect box = boxRect();
        int top = box.top() + 62;
        if (!m_bar->isHidden()) {
            m_bar->setGeometry(box.left() + 12, top, box.width() - 24, 10);
            m_line->setGeometry(box.left() + 8, top + 13, box.width() - 16, 16);
            top += 32;
        }
        if (!m_cancel->isHidden()) {
            const int w = 96;
            // If the window is too low for the full box, the button moves up over the other rows
            // rather than out of the box.
            m_cancel->setGeometry(box.center().x() - w / 2, std::min(top, box.bottom() - 25), w, 24);
        }
    }

    static constexpr double WheelInner = 8.0;
    static constexpr double WheelOuter = 18.0;
    static constexpr double WheelPen = 3.0;

    QPointF wheelCentre() const
    {
        const QRect box = boxRect();
        return QPointF(box.center().x(), box.top() + (compact() ? 22.0 : 26.0));
    }

    // What a frame of the wheel paints, its pen's round caps and antialiasing included.
    QRect wheelRect() const
    {
        // The pen reaches only half its width beyond the spoke's end; counting all of it leaves
        // room for antialiasing. A smaller area would leave traces of old frames.
        const double reach = WheelOuter + WheelPen;
        return QRectF(wheelCentre() - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)).toAlignedRect();
    }

    void drawWheel(QPainter &painter, QPointF centre) const
    {
        for (int i = 0; i < kSpokes; ++i) {
            // The spoke at m_step is the darkest; the ones behind it fade out.
            const int age = (m_step - i + kSpokes) % kSpokes;
            QColor colour(0x1f, 0x4e, 0x9a);
            // The alpha falls from 255 at age 0 to 255 - 2200 / 12 = 72 at age 11.
            colour.setAlpha(255 - age * 200 / kSpokes);
            const double angle = 2.0 * M_PI * i / kSpokes;
            // Spoke 0 points up, because y grows downwards, and higher numbers follow clockwise.
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.setPen(QPen(colour, WheelPen, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(centre + direction * WheelInner, centre + direction * WheelOuter);
        }
    }

    QWidget *m_host;
    QString m_caption;
    QProgressBar *m_bar;
    QLabel *m_line;
    QPushButton *m_cancel;
    // Empty while no cancel is offered.
    std::function<void()> m_onCancel;
    bool m_cancelPressed = false;
    std::unique_ptr<BlockingWait::UserInputScope> m_inputScope;
    TShowAviUnit m_unit = TShowAviUnit::Documentos;
    std::optional<qint64> m_progressStart; // by nowMs()
    std::optional<qint64> m_lastDrawn;
    QTimer m_timer;
    int m_step = 0;
    int m_painted = 0;
};

QPointer<AviOverlay> g_overlay;
QPointer<TForm> g_busyForm;
// Kept apart from g_overlay: if the window is destroyed with the overlay, this stays true and
// DeactiveShowAvi() still tells the observer that the animation ended.
bool g_shown = false;
ShowAviObserver::Observer g_observer;
ShowAviObserver::ProgressObserver g_progressObserver;

void notify(const QString &caption)
{
    if (g_observer)
        g_observer(caption);
}

// Takes the animation down without telling the observer.
void removeOverlay()
{
    // The form may have been destroyed meanwhile, in which case the guarded pointer is null.
    if (g_busyForm)
        g_busyForm->SetBusy(false);
    g_busyForm = nullptr;
    delete g_overlay.data();
    g_shown = false;
}

QWidget *hostOf(QWidget *form)
{
    if (auto *tform = qobject_cast<TForm *>(form))
        return tform->frameWindow();
    return form;
}

} // namespace

void ActiveShowAvi(QWidget *form, TShowAvi kind, const QString &caption)
{
    Q_UNUSED(kind); // every kind turns the same wheel here
    QWidget *host = form ? hostOf(form) : nullptr;
    if (!host)
        return;
    // The same window keeps its overlay, so the wheel does not jump and an offered Cancel
    // survives; another window gets a new one.
    if (g_overlay && g_overlay->host() == host) {
        g_overlay->setCaption(caption);
    } else {
        removeOverlay();
        g_overlay = new AviOverlay(host, caption);
        g_busyForm = qobject_cast<TForm *>(form);
        if (g_busyForm)
            g_busyForm->SetBusy(true);
        g_overlay->show();
        g_overlay->raise();
        // Painted at once, because the caller may start blocking work before any event loop gets
        // to run.
        g_overlay->repaint();
    }
    g_shown = true;
    notify(caption);
}

// Calling it again does nothing, so the observer gets one empty caption for each time the
// animation ends this way.
void DeactiveShowAvi()
{
    if (!g_shown)
        return;
    removeOverlay();
    notify(QString());
}

bool ShowAviActive()
{
    return g_shown;
}

void ShowAviProgress(TShowAviUnit unit, qint64 done, qint64 total)
{
    if (!g_shown)
        return;
    // The observer gets each report, including those that the overlay skips to save repaints.
    if (g_progressObserver)
        g_progressObserver(unit, done, total);
    if (g_overlay)
        g_overlay->setProgress(unit, done, total);
}

// Without an overlay the handler is dropped, so the offer has to come after ActiveShowAvi().
void ShowAviOfferCancel(std::function<void()> onCancel)
{
    if (g_overlay)
        g_overlay->offerCancel(std::move(onCancel));
}

QPushButton *ShowAviCancelButton()
{
    return g_overlay ? g_overlay->cancelButton() : nullptr;
}

int ShowAviFramesPainted()
{
    return g_overlay ? g_overlay->framesPainted() : 0;
}

// Returns the observer that was set before, so that a caller can put it back afterwards; the two
// setters below work the same way.
ShowAviObserver::Observer ShowAviObserver::set(Observer observer)
{
    return std::exchange(g_observer, std::move(observer));
}

ShowAviObserver::ProgressObserver ShowAviObserver::setProgress(ProgressObserver observer)
{
    return std::exchange(g_progressObserver, std::move(observer));
}

// An empty clock brings back the built-in timer.
ShowAviClock::Clock ShowAviClock::set(Clock clock)
{
    return std::exchange(g_clock, std::move(clock));
}
