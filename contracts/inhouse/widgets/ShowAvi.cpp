/*
 * Covers a window with a translucent veil, a turning wheel and a caption while work runs, and
 * blocks the user's input to that window. ActiveShowAvi finds the window to cover, marks a TForm
 * busy and creates the overlay, which then animates itself by timer and filters the application's
 * events. DeactiveShowAvi undoes this. File-level variables hold the single overlay, so calls do
 * not nest: one DeactiveShowAvi ends the wait however many times ActiveShowAvi was called. The
 * observer hears of each change after the state has been updated.
 */
#include "ShowAvi.h"

#include "TForm.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// One step per frame and 12 steps per turn make a turn about 400 ms long.
constexpr int kFrameMs = 33;
constexpr int kSpokes = 12;

// A veil over the form's window with a turning wheel and the caption; it eats the user's input to that
// window while it shows.
class AviOverlay : public QWidget
{
public:
    AviOverlay(QWidget *host, const QString &caption) : QWidget(host), m_host(host), m_caption(caption)
    {
        setObjectName(QStringLiteral("ShowAvi"));
        // Without focus of its own, the overlay leaves the form's current widget focused.
        setFocusPolicy(Qt::NoFocus);
        setGeometry(host->rect());
        m_timer.setInterval(kFrameMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % kSpokes;
            update();
        });
        m_timer.start();
        // The filter sits on the application because child widgets receive their own events, which
        // a filter on the host alone would not see. QObject removes it when the overlay is
        // destroyed.
        qApp->installEventFilter(this);
    }

    QWidget *host() const { return m_host; }
    int framesPainted() const { return m_painted; }

    void setCaption(const QString &caption)
    {
        m_caption = caption;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Counts real paints, not timer ticks, so it stands still when the event loop does not
        // run.
        ++m_painted;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(255, 255, 255, 120));

        const QRect box = boxRect();
        painter.setPen(palette().color(QPalette::Dark));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(box, 4, 4);
        drawWheel(painter, QPointF(box.center().x(), box.top() + 26.0));

        painter.setPen(palette().color(QPalette::WindowText));
        // The wheel reaches about 46 pixels below the top of the box, so text starting at 48 stays
        // clear of it.
        const QRect text = box.adjusted(8, 48, -8, -6);
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The veil follows the host's size; the resize event itself still reaches the host.
        if (watched == m_host && event->type() == QEvent::Resize)
            setGeometry(m_host->rect());
        if (!isUserInput(event->type()) || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // isAncestorOf stops at window borders, so a separate dialog opened from the form keeps
        // its input.
        if (widget != m_host && !m_host->isAncestorOf(widget))
            return false;
        // Accepting it makes Qt send the key as an ordinary KeyPress, which this filter then
        // swallows.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept(); // no shortcut of the form's window runs either
        return true;
    }

private:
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

    QRect boxRect() const
    {
        // At most 280 by 90, with 4 pixels free on each side of a smaller host: a width of 200
        // gives a box of 192 starting at x 4.
        const int w = std::min(width() - 8, 280);
        const int h = std::min(height() - 8, 90);
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    }

    void drawWheel(QPainter &painter, QPointF centre) const
    {
        const double inner = 8.0;
        const double outer = 18.0;
        for (int i = 0; i < kSpokes; ++i) {
            // The spoke at m_step is the darkest; the ones behind it fade out.
            const int age = (m_step - i + kSpokes) % kSpokes;
            QColor colour(0x1f, 0x4e, 0x9a);
            // Alpha falls from 255 at age 0 to 72 at age 11 (11 * 200 / 12 is 183).
            colour.setAlpha(255 - age * 200 / kSpokes);
            const double angle = 2.0 * M_PI * i / kSpokes;
            // Screen y grows downwards, so spoke 0 points up and spoke 3 right: the wheel turns
            // clockwise.
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.setPen(QPen(colour, 3.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(centre + direction * inner, centre + direction * outer);
        }
    }

    QWidget *m_host;
    QString m_caption;
    QTimer m_timer;
    int m_step = 0;
    int m_painted = 0;
};

// The overlay is a child of its host and dies with it. QPointer then turns null, while g_shown
// stays true so that DeactiveShowAvi still tells the observer.
QPointer<AviOverlay> g_overlay;
QPointer<TForm> g_busyForm;
bool g_shown = false;
ShowAviObserver::Observer g_observer;

void notify(const QString &caption)
{
    if (g_observer)
        g_observer(caption);
}

// Takes the animation down without telling the observer.
void removeOverlay()
{
    if (g_busyForm)
        g_busyForm->SetBusy(false);
    g_busyForm = nullptr;
    // Deleted at once, not later, so the veil and its event filter are gone on return.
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
    // For the same host just the caption changes; the wheel and the frame count carry on. Another
    // host replaces the overlay without a hidden notice in between.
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
        // Paints immediately, so the veil is visible even if the caller blocks before returning to
        // the event loop.
        g_overlay->repaint();
    }
    g_shown = true;
    notify(caption);
}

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

int ShowAviFramesPainted()
{
    return g_overlay ? g_overlay->framesPainted() : 0;
}

ShowAviObserver::Observer ShowAviObserver::set(Observer observer)
{
    // Returns the previous observer so the caller can put it back; an empty one switches notices
    // off.
    return std::exchange(g_observer, std::move(observer));
}
