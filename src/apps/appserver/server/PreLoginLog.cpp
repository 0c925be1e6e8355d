/*
 * Rations log lines per address and in all, and counts what it holds back until the timer or the
 * destructor writes the summary and starts the counts afresh.
 */
#include "PreLoginLog.h"

#include "LogText.h"
#include "ServerLog.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace {
constexpr int SummaryLines = 20;
constexpr qsizetype MaxAddresses = 4096;
} // namespace

// m_linesPerPeer is declared first, so it is already at least 1 when m_linesInAll is derived: 3
// per address make 60 in all.
PreLoginLog::PreLoginLog(int linesPerPeer, qint64 minuteMs, QObject *parent)
    : QObject(parent), m_linesPerPeer(std::max(1, linesPerPeer)), m_linesInAll(20 * m_linesPerPeer)
{
    connect(&m_minute, &QTimer::timeout, this, &PreLoginLog::summarise);
    m_minute.start(int(std::clamp<qint64>(minuteMs, 1, 3600000)));
}

PreLoginLog::~PreLoginLog()
{
    summarise();
}

void PreLoginLog::write(const QString &address, const QString &line)
{
    int &lines = m_lines[address];
    if (lines < m_linesPerPeer && m_written < m_linesInAll && m_lines.size() < MaxAddresses) {
        ++lines;
        ++m_written;
        ServerLog::event(line);
        return;
    }
    // The lookup above created this entry; without a line written it goes again, so refused
    // addresses do not fill m_lines.
    if (lines == 0)
        m_lines.remove(address);
    // In a full table known addresses keep their own count and new ones share one.
    if (m_dropped.size() < MaxAddresses || m_dropped.contains(address))
        ++m_dropped[address];
    else
        ++m_dropped[QStringLiteral("other addresses")];
}

void PreLoginLog::summarise()
{
    QList<std::pair<int, QString>> counts;
    for (auto it = m_dropped.cbegin(); it != m_dropped.cend(); ++it)
        counts.append({it.value(), it.key()});
    // The count is first in the pair, so the largest come first; of 25 addresses 20 get a line and
    // 5 are summed.
    std::sort(counts.begin(), counts.end(), std::greater<>());
    int rest = 0;
    int restAddresses = 0;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        if (i < SummaryLines) {
            ServerLog::event(QStringLiteral("%1 connections from %2 dropped in the last minute")
                                 .arg(counts.at(i).first)
                                 .arg(counts.at(i).second));
        } else {
            rest += counts.at(i).first;
            ++restAddresses;
        }
    }
    if (rest > 0)
        ServerLog::event(QStringLiteral("%1 connections from %2 other addresses dropped in the last minute")
                             .arg(rest)
                             .arg(restAddresses));
    m_lines.clear();
    m_dropped.clear();
    m_written = 0;
}
