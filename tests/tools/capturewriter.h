// Builders for the tool's tests: IP packets, the link layers around them,
// capture files (pcap through libpcap, pcapng written here), and a run of
// the built mgfilter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "filter/engine.h"

namespace mgtest {

using Bytes = std::vector<uint8_t>;

qv::Address V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
// 2001:db8::last
qv::Address V6(uint8_t last, uint16_t port);

enum : uint8_t { kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10 };

Bytes Tcp(const qv::Address& from, const qv::Address& to, uint32_t seq, uint32_t ack, uint8_t flags,
          const Bytes& payload = Bytes());
Bytes Udp(const qv::Address& from, const qv::Address& to, const Bytes& payload);
// The IP packet around a segment (the family of from): IPv4 with the given
// option bytes (a multiple of 4), IPv6 with the given extension headers
// (each whole, the first's type in firstHeader, chained by their own first byte).
Bytes Ip(const qv::Address& from, const qv::Address& to, uint8_t protocol, const Bytes& segment,
         const Bytes& options = Bytes(), uint8_t firstHeader = 0);
Bytes TcpPacket(const qv::Address& from, const qv::Address& to, uint32_t seq, uint32_t ack, uint8_t flags,
                const Bytes& payload = Bytes());
Bytes UdpPacket(const qv::Address& from, const qv::Address& to, const Bytes& payload);

// The frame of an IP packet in a capture of the given link type (as
// pcap_datalink answers it); with vlanTags 802.1Q tags on Ethernet.
Bytes Frame(int linkType, const Bytes& ipPacket, int vlanTags = 0);

struct Capture {
  int linkType = 1;
  std::vector<Bytes> frames;
};
// A capture of IP packets, each put in its link type's frame.
Capture Wrap(int linkType, const std::vector<Bytes>& ipPackets);
// Writes the capture as pcap (with libpcap) or pcapng; false on failure.
bool WritePcap(const std::string& path, const Capture& c);
bool WritePcapng(const std::string& path, const Capture& c);

// The bytes a program sends first.
Bytes TlsHello(const std::string& serverName);
Bytes DnsQuery(const std::string& name, uint16_t id = 0x1234);
Bytes Text(const std::string& s);

// A fresh folder under the temporary folder, removed with its files.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool WriteFile(const std::string& path, const std::string& bytes);

struct RunResult {
  int status = -1;
  std::string out, err;
};
// Runs the built mgfilter with args, input on its standard input.
RunResult RunTool(const std::vector<std::string>& args, const std::string& input = std::string());

}  // namespace mgtest
