// The traffic of the soak: a fixed table of cases, each a host name carried
// one way (TLS hello whole or split, HTTP request, DNS over UDP or TCP, QUIC
// Initials, SOCKS5 or HTTP CONNECT handshake). Their exact bytes are written
// out once so that the same bytes can be judged natively beforehand.
#pragma once
#include <string>
#include <vector>

namespace soak {

enum class Carrier { kTls, kTlsSplit, kHttp, kDnsUdp, kDnsTcp, kQuic, kSocks5, kConnect };

struct Case {
  std::string name;   // the host name carried
  Carrier carrier;
  bool udp;
  bool toDnsPort;     // to port 53 (taken to the soak's server), else the server's own port
  std::vector<std::string> sends;  // each a send (TCP) or a datagram (UDP)
  std::string Whole() const;       // all the sends in order
};

const char* CarrierName(Carrier c);

// Every name with every carrier, in a stable order.
std::vector<Case> BuildCases();

// "id carrier udp|tcp dns|echo name hex..." a line per case.
std::string DescribeCases(const std::vector<Case>& cases);

}  // namespace soak
