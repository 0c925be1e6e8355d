#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

// The PROXY protocol's binary header (version 2) that a TCP load balancer sends before the client's
// own bytes, naming the client's address. Read a byte count at a time: bytesNeeded() says how many
// more to read so that nothing past the header is ever taken from the connection.
namespace ProxyProtocol {

constexpr int FixedBytes = 16;       // signature (12), version and command, family, length (2)
constexpr int MaxAddressBytes = 240; // the addresses of any family (216 at most) and a few TLVs
constexpr int MaxHeaderBytes = FixedBytes + MaxAddressBytes;

struct Header
{
    bool local = false; // LOCAL command: the balancer's own connection (a health check); no client
    QHostAddress source;
    quint16 sourcePort = 0;
};

// How many bytes to read next given the header's bytes so far: 0 when it is complete, -1 with error
// when what arrived cannot be the start of a header.
int bytesNeeded(const QByteArray &soFar, QString &error);
// The client named by a complete header (bytesNeeded() == 0); nullopt with error.
std::optional<Header> parse(const QByteArray &header, QString &error);

} // namespace ProxyProtocol
