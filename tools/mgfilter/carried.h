// The bytes that carry a host name to a server, as a program would send
// them first: a TLS ClientHello with the name in its server name extension,
// a DNS query for the name's A record, a plain HTTP GET with its Host line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mgfilter {

std::vector<uint8_t> TlsClientHello(const std::string& serverName);
// False when the name cannot be written as DNS labels: an empty label, one
// over 63 bytes, or more than 255 bytes in all.
bool DnsQuery(const std::string& name, uint16_t id, std::vector<uint8_t>* out);
std::vector<uint8_t> HttpGet(const std::string& host);

}  // namespace mgfilter
