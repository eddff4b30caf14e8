// Reading a pcap or pcapng file with libpcap: each packet's link type and
// captured bytes, in file order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace mgfilter {

using PacketHandler = std::function<void(int linkType, const uint8_t* data, size_t captured)>;

// Hands every packet of the capture at path to handler. False, with what
// is wrong in *error, when the file cannot be opened or read, is no
// capture, or is damaged part way (the packets before the damage have
// been handed over by then).
bool ReadCapture(const std::string& path, const PacketHandler& handler, std::string* error);

}  // namespace mgfilter
