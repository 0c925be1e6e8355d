#pragma once

#include <QHostAddress>

// A server-side socket whose peer is the client a trusted balancer named, so that everything that asks
// the socket for its peer (limits, delays, the log, the audit) sees the desk rather than the balancer.
template <class Socket> class ClientSocket : public Socket
{
public:
    using Socket::Socket;

    void setClient(const QHostAddress &address, quint16 port)
    {
        this->setPeerAddress(address);
        this->setPeerPort(port);
    }
};
