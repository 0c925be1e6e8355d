/*
 * Passes progress reports on at a limited rate and keeps the newest suppressed one in m_held. An
 * invalid m_lastPrinted marks a phase that has printed nothing yet.
 */
#include "ProgressLines.h"

#include "AutomationFormat.h"

namespace {

constexpr qint64 IntervalMs = 1000;

} // namespace

void ProgressLines::report(const QString &phase, qint64 done, qint64 total)
{
    if (phase != m_phase) {
        endPhase();
        m_phase = phase;
        m_lastPrinted.invalidate();
        m_reachedTotal = false;
    }
    if (m_reachedTotal)
        return; // the phase's last line is out; later echoes of it add nothing
    // A total of 0 or less never counts as reached, so such a phase gets its last line from
    // endPhase.
    const bool last = total > 0 && done >= total;
    if (!last && m_lastPrinted.isValid() && m_lastPrinted.elapsed() < IntervalMs) {
        // With reports at 0, 400 and 900 ms, the first is printed, the third overwrites the second
        // here, and endPhase prints it.
        m_held = std::make_pair(done, total);
        return;
    }
    // Must be read before print, which starts the timer.
    const bool first = !m_lastPrinted.isValid();
    print(done, total);
    m_reachedTotal = last;
    if (first && m_firstLine)
        m_firstLine(phase);
}

void ProgressLines::endPhase()
{
    // Printed before m_phase is cleared, since print puts the phase in the line.
    if (m_held)
        print(m_held->first, m_held->second);
    m_phase.clear();
    m_lastPrinted.invalidate();
    m_reachedTotal = false;
}

void ProgressLines::print(qint64 done, qint64 total)
{
    m_held.reset();
    m_lastPrinted.start();
    m_out(AutomationFormat::progressLine(m_phase, done, total));
}
