#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>

// Paces the automation mode's progress lines: per phase at most one a second, and always the last one of
// a phase (the one that reaches its total, or the last seen when the phase's wait ends).
class ProgressLines
{
public:
    using Output = std::function<void(const QString &line)>;
    // Runs after a phase's first line is printed.
    using FirstLine = std::function<void(const QString &phase)>;

    explicit ProgressLines(Output output) : m_out(std::move(output)) {}

    void setFirstLineHook(FirstLine hook) { m_firstLine = std::move(hook); }

    // One progress report of phase ("generation" or "download").
    void report(const QString &phase, qint64 done, qint64 total);
    // The phase's wait ended: its last report is printed if it was held back.
    void endPhase();

private:
    void print(qint64 done, qint64 total);

    Output m_out;
    FirstLine m_firstLine;
    QString m_phase;
    QElapsedTimer m_lastPrinted;
    std::optional<std::pair<qint64, qint64>> m_held; // the last report not printed yet
    bool m_reachedTotal = false;
};
