// Addresses as the log, the block page and the replay tool write them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "filter/engine.h"

namespace qv {

// "a.b.c.d" of four address bytes into out (16 bytes); answers the length.
size_t FormatIpv4(const uint8_t bytes[4], char out[16]);
// "a.b.c.d", or an IPv6 address in its short form ("2001:db8::1"); "" when unknown.
std::string FormatAddress(const Address& a);
// "a.b.c.d:port" or "[2001:db8::1]:port"; "" when unknown.
std::string FormatEndpoint(const Address& a);

}  // namespace qv
