#pragma once

#include <QString>

struct sockaddr;

// Addresses that lead into this machine or the network it stands in: loopback, link-local,
// private and unique-local ranges, shared address space, the unspecified address, and the
// same written as IPv4-mapped IPv6. A page from the internet must not reach them through us.
bool IsLocalNetworkAddress(const sockaddr* address);

// Whether the host of an http(s) address is such an address, or a name that resolves to
// one ("localhost" always does). A name that does not resolve counts as not local.
bool IsLocalNetworkHost(const QString& url);
