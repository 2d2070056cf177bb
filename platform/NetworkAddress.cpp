/*
 * Decides whether a socket address or a URL's host leads to loopback, private, link-local,
 * unique-local, shared or unspecified address space. IPv6 addresses that carry an IPv4 address are
 * judged by that IPv4 address. A host name is first checked for "localhost", then read as a
 * literal address or resolved through a blocking QHostInfo lookup. The host counts as local as
 * soon as any one of its addresses does.
 */
#include "platform/NetworkAddress.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

bool IsLocalIPv4(quint32 a) {
    const auto in = [a](quint32 net, int bits) {
        return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return in(0x00000000, 8) ||  // 0.0.0.0/8: "this network", 0.0.0.0 reaches this host
           in(0x7f000000, 8) ||  // loopback
           in(0x0a000000, 8) ||  // private
           in(0xac100000, 12) || // private
           in(0xc0a80000, 16) || // private
           in(0xa9fe0000, 16) || // link-local
           in(0x64400000, 10);   // shared address space (carrier networks)
}

bool IsLocalIPv6(const in6_addr& a) {
    const uint8_t* b = a.s6_addr;
    static const uint8_t zeros[16] = {};
    // Fifteen zero bytes followed by 0 or 1.
    if (memcmp(b, zeros, 15) == 0 && (b[15] == 0 || b[15] == 1)) // :: and ::1
        return true;
    // Matches first bytes 0xfc and 0xfd.
    if ((b[0] & 0xfe) == 0xfc) // unique local fc00::/7
        return true;
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) // link-local fe80::/10
        return true;
    // IPv4-mapped (::ffff:a.b.c.d) and the old IPv4-compatible form.
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(b, mapped, 12) == 0 || memcmp(b, zeros, 12) == 0)
        return IsLocalIPv4(quint32(b[12]) << 24 | quint32(b[13]) << 16 | quint32(b[14]) << 8 |
                           b[15]);
    return false;
}

} // namespace

bool IsLocalNetworkAddress(const sockaddr* address) {
    // With no address to judge, the answer is local.
    if (address == nullptr)
        return true;
    if (address->sa_family == AF_INET)
        return IsLocalIPv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
    if (address->sa_family == AF_INET6)
        return IsLocalIPv6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    // Anything else (a local socket) is local by nature.
    return true;
}

bool IsLocalNetworkHost(const QString& url) {
    // The host is lowercased, so "LocalHost" also matches; a string with no host part is not
    // local.
    const QString host = QUrl(url).host().toLower();
    if (host.isEmpty())
        return false;
    if (host == u"localhost" || host.endsWith(u".localhost"))
        return true;
    QList<QHostAddress> addresses;
    // A literal address skips name resolution.
    if (QHostAddress literal; literal.setAddress(host))
        addresses.append(literal);
    else
        addresses = QHostInfo::fromName(host).addresses();
    for (const QHostAddress& address : addresses) {
        sockaddr_storage storage{};
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            memcpy(in6->sin6_addr.s6_addr, bytes.c, 16);
        }
        if (IsLocalNetworkAddress(reinterpret_cast<const sockaddr*>(&storage)))
            return true;
    }
    return false;
}
