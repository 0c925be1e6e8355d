#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

// The log of connections that never logged in: at most one line each, and at most linesPerPeer of them
// a minute per address (and twenty times that in all). The rest are counted and summed up once a minute:
// "N connections from ADDRESS dropped in the last minute". Used from the network thread only.
class PreLoginLog : public QObject
{
    Q_OBJECT
public:
    PreLoginLog(int linesPerPeer, qint64 minuteMs, QObject *parent = nullptr);
    ~PreLoginLog() override; // sums up what is left

    void write(const QString &address, const QString &line);

private:
    void summarise();

    int m_linesPerPeer;
    int m_linesInAll;
    int m_written = 0;
    QHash<QString, int> m_lines;   // written this minute, per address
    QHash<QString, int> m_dropped; // not written this minute, per address
    QTimer m_minute;
};
