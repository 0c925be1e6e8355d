#pragma once

#include "InhouseExport.h"

#include <QAbstractSocket>
#include <QList>
#include <QSslError>
#include <QString>

// Why the connection to the application server could not be opened, told to the desk's user (Portuguese)
// as the line under "Sem conexão com o servidor de aplicação.": what went wrong and which setting or host
// to look at.
class INHOUSE_EXPORT ConnectionFailure
{
public:
    // What the attempt saw.
    struct Facts
    {
        QString host;
        int port = 0;
        bool tls = true;
        bool pinned = false;       // [AppServer] Fingerprint was set
        bool tcpConnected = false; // the TCP connection stood, whatever came after it
        bool timedOut = false;     // the connect time-out ran out
        int timeoutMs = 0;
        QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
        QList<QSslError> sslErrors;    // why the server's certificate was refused, when it was
        bool lostWhileOpening = false; // the server closed or garbled the connection before answering
        QString reason;                // the technical reason, when none of the above tells it
    };

    static QString line(const Facts &facts);

private:
    static QString certificateLine(const Facts &facts);
    static QString seconds(int ms);
};
