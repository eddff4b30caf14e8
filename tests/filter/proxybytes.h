// The bytes programs send proxies and VPN servers first, for the tests:
// SOCKS5, SOCKS4/4a and HTTP CONNECT handshakes, and the first packets of
// WireGuard and OpenVPN.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

using ByteVector = std::vector<uint8_t>;

ByteVector Join(std::initializer_list<ByteVector> parts);

// SOCKS5: the greeting with its methods (0 none, 2 username and password),
// the username and password sub-negotiation, and a request.
ByteVector Socks5Greeting(std::initializer_list<uint8_t> methods = {0});
ByteVector Socks5Password(const std::string& user, const std::string& password);
// A request naming a host (address type 3).
ByteVector Socks5Request(const std::string& host, uint16_t port, uint8_t command = 1);
// A request naming an address of 4 or 16 bytes (address types 1 and 4).
ByteVector Socks5RequestTo(const ByteVector& address, uint16_t port, uint8_t command = 1);
// Greeting and request, as curl sends them with --socks5-hostname.
ByteVector Socks5(const std::string& host, uint16_t port);

// SOCKS4 to an IPv4 address, SOCKS4a to a name.
ByteVector Socks4(const ByteVector& ipv4, uint16_t port, const std::string& user = "");
ByteVector Socks4a(const std::string& host, uint16_t port, const std::string& user = "");

// "CONNECT authority HTTP/1.1" with curl's headers and the empty line.
ByteVector Connect(const std::string& authority);

// A WireGuard handshake initiation (148 bytes).
ByteVector WireGuardInitiation();
// An OpenVPN client's hard reset as a datagram: without wrapping, with
// tls-auth (SHA-1), with tls-crypt, and version 3 with tls-crypt-v2.
enum class OpenVpnWrap { kNone, kTlsAuth, kTlsCrypt, kTlsCryptV2 };
ByteVector OpenVpnReset(OpenVpnWrap wrap);
// The same framed by its length, as over TCP.
ByteVector OverTcp(const ByteVector& packet);

}  // namespace qvtest
