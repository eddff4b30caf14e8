// The DNS server lists an interface's settings hold, as text ("192.0.2.53",
// "2001:db8::53"): the lists typed in ("NameServer": addresses between
// commas or spaces), the ones DHCP gave ("DhcpNameServer": spaces), and
// DHCPv6's, sixteen address bytes each. Pure: the registry's bytes are
// given with their length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mgsvc {

using ServerList = std::vector<std::string>;

// More servers than any interface holds; the rest of a longer value is left.
constexpr size_t kMaxServers = 32;

// The addresses of a text list, in their short form, up to the first NUL or
// n bytes. A piece that is no address is passed over; so is a repeat.
ServerList ParseServerList(const char* text, size_t n);

// The addresses of whole sixteen-byte groups (a trailing part is left).
ServerList ParseServerBytes(const uint8_t* data, size_t n);

// "a,b,c", as the setting is written.
std::string JoinServers(const ServerList& servers);

// 127.0.0.0/8, ::1, the unspecified addresses, and the site-local
// fec0:0:0:ffff::1-3 that Windows shows on an interface with no IPv6
// server: none of them is an upstream for the resolver.
bool IsLocalOrPlaceholder(const std::string& server);

// "address:port" endpoints ("127.0.0.1:5353", "[::1]:5353"; a bare address
// takes defaultPort) between commas or spaces, up to the first NUL or n
// bytes, in their short form; pieces that are no endpoint are passed over.
std::vector<std::string> ParseEndpointList(const char* text, size_t n, uint16_t defaultPort);

// A server's endpoint at port: "192.0.2.53:53", "[2001:db8::53]:53".
std::string EndpointOf(const std::string& server, uint16_t port);

}  // namespace mgsvc
