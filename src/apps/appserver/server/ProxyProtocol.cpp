/*
 * Works out how much of a PROXY header is still to be read and decodes a complete one, without
 * touching a socket or keeping state. bytesNeeded() judges whatever prefix has arrived, and
 * parse() runs it again first, so signature, version and length limit hold before an address is
 * decoded.
 */
#include "ProxyProtocol.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace ProxyProtocol {

namespace {

// Holds a zero byte, so it is compared by count with memcmp(); a string comparison would stop
// there.
constexpr char Signature[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr int SignatureBytes = 12;
constexpr unsigned char Version2 = 0x20;
constexpr unsigned char CommandLocal = 0x00;
constexpr unsigned char CommandProxy = 0x01;
constexpr unsigned char TcpOverIpv4 = 0x11;
constexpr unsigned char TcpOverIpv6 = 0x21;
constexpr int Ipv4Bytes = 12; // source and destination addresses, then ports
constexpr int Ipv6Bytes = 36;

unsigned char at(const QByteArray &bytes, int index)
{
    return static_cast<unsigned char>(bytes.at(index));
}

// Needs all 16 fixed bytes present: it reads bytes 14 and 15 in network order, so 00 0c gives 12.
int addressLength(const QByteArray &header)
{
    return qFromBigEndian<quint16>(header.constData() + 14);
}

} // namespace

int bytesNeeded(const QByteArray &soFar, QString &error)
{
    // Only the bytes that have arrived are compared, so a wrong first byte is refused at once,
    // while empty input compares nothing and passes.
    const int signatureSeen = int(std::min<qsizetype>(soFar.size(), SignatureBytes));
    if (std::memcmp(soFar.constData(), Signature, size_t(signatureSeen)) != 0) {
        error = QStringLiteral("no PROXY protocol v2 signature");
        return -1;
    }
    if (soFar.size() > 12 && (at(soFar, 12) & 0xf0) != Version2) {
        error = QStringLiteral("PROXY protocol version %1 is not 2").arg(at(soFar, 12) >> 4);
        return -1;
    }
    if (soFar.size() < FixedBytes)
        return FixedBytes - int(soFar.size());
    const int length = addressLength(soFar);
    if (length > MaxAddressBytes) {
        error =
            QStringLiteral("PROXY header of %1 bytes, over the limit of %2").arg(length).arg(MaxAddressBytes);
        return -1;
    }
    // With a length field of 12, 16 bytes so far give 12 and 28 give 0.
    return FixedBytes + length - int(soFar.size());
}

std::optional<Header> parse(const QByteArray &header, QString &error)
{
    QString needError;
    if (header.size() < FixedBytes || bytesNeeded(header, needError) != 0) {
        error = needError.isEmpty() ? QStringLiteral("incomplete PROXY header") : needError;
        return std::nullopt;
    }
    const unsigned char command = at(header, 12) & 0x0f;
    const unsigned char family = at(header, 13);
    const int length = addressLength(header);
    const char *addresses = header.constData() + FixedBytes;
    Header parsed;
    if (command == CommandLocal) {
        parsed.local = true;
        return parsed;
    }
    if (command != CommandProxy) {
        error = QStringLiteral("unknown PROXY command %1").arg(command);
        return std::nullopt;
    }
    // The length is a minimum, so extra data after the addresses is accepted and ignored. The
    // source port follows both addresses: at 4 + 4 = 8 for IPv4 and 16 + 16 = 32 for IPv6.
    if (family == TcpOverIpv4 && length >= Ipv4Bytes) {
        parsed.source = QHostAddress(qFromBigEndian<quint32>(addresses));
        parsed.sourcePort = qFromBigEndian<quint16>(addresses + 8);
    } else if (family == TcpOverIpv6 && length >= Ipv6Bytes) {
        parsed.source = QHostAddress(reinterpret_cast<const quint8 *>(addresses));
        parsed.sourcePort = qFromBigEndian<quint16>(addresses + 32);
    } else {
        error =
            QStringLiteral("PROXY header of family 0x%1 with %2 address bytes is not TCP over IPv4 or IPv6")
                .arg(family, 2, 16, QLatin1Char('0'))
                .arg(length);
        return std::nullopt;
    }
    // Qt shows an IPv4 client of an IPv6 balancer as ::ffff:a.b.c.d; the limits count it as a.b.c.d.
    bool mapped = false;
    const quint32 v4 = parsed.source.toIPv4Address(&mapped);
    if (mapped)
        parsed.source = QHostAddress(v4);
    return parsed;
}

} // namespace ProxyProtocol
