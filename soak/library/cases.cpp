/*
 * Builds the soak's fixed table of cases and writes it out as text. BuildCases takes each of the
 * eight names in kNames and makes one case per carrier, always in the same carrier order, with the
 * exact bytes from the qvtest builders. That gives 64 cases, and a case's index is its name's
 * position times eight plus its carrier's position. DescribeCases writes one line per case, so the
 * same bytes can be judged apart from the soak.
 */
#include "cases.h"

#include <cstdio>

#include "proxybytes.h"
#include "quicbuilder.h"
#include "traffic.h"

namespace soak {

using namespace qvtest;

namespace {

// Ordinary sites, adult and video sites, names the parent's lists flip, a
// name the analysis reads as adult, and a VPN service.
const char* const kNames[] = {
    "www.example.com",  "news.example.org", "www.beeg.com",     "www.youtube.com",
    "play.example.net", "chat.example.org", "nude-sex.example", "www.nordvpn.com",
};

// Copies a byte vector into a string byte for byte, so that the proxy handshakes fit in a case's
// string sends.
std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// DNS over TCP puts the query's length in front as two bytes, high byte first; a 33-byte query
// gets 0x00 0x21 before it.
std::string OverTcp(const std::string& query) {
  return std::string{static_cast<char>(query.size() >> 8), static_cast<char>(query.size() & 0xff)} + query;
}

// Two Initial datagrams as a browser sends them, the name across the cut.
std::vector<std::string> QuicFlight(const std::string& name) {
  Packet base;
  base.version = kV1;
  const Octets hello = LargeClientHello(name, 1900, 1190);
  std::vector<std::string> out;
  // Each datagram of the flight becomes its own send, so the case is sent as separate UDP
  // datagrams and not one stream.
  for (const Octets& d : TwoDatagramFlight(base, hello, 1200)) out.push_back(std::string(d.begin(), d.end()));
  return out;
}

}  // namespace

// For the split TLS case this gives back the whole hello, since the two halves are cut from it in
// order.
std::string Case::Whole() const {
  std::string all;
  for (const std::string& s : sends) all += s;
  return all;
}

const char* CarrierName(Carrier c) {
  switch (c) {
    case Carrier::kTls: return "tls";
    case Carrier::kTlsSplit: return "tls-split";
    case Carrier::kHttp: return "http";
    case Carrier::kDnsUdp: return "dns-udp";
    case Carrier::kDnsTcp: return "dns-tcp";
    case Carrier::kQuic: return "quic";
    case Carrier::kSocks5: return "socks5";
    case Carrier::kConnect: return "connect";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// The expectations are matched to these cases by index, so the order of kNames and of the pushes
// below must not change; for example, the third name's DNS-over-UDP case is 2 * 8 + 3 = 19.
std::vector<Case> BuildCases() {
  std::vector<Case> cases;
  for (const char* n : kNames) {
    const std::string name = n;
    const std::string hello = qvtest::TlsHello(name);
    // For an odd-sized hello, the first piece is one byte shorter than the second.
    const size_t cut = hello.size() / 2;
    cases.push_back({name, Carrier::kTls, false, false, {hello}});
    cases.push_back({name, Carrier::kTlsSplit, false, false, {hello.substr(0, cut), hello.substr(cut)}});
    cases.push_back({name, Carrier::kHttp, false, false,
                     {"GET /index.html HTTP/1.1\r\nHost: " + name + "\r\nAccept: */*\r\n\r\n"}});
    const uint16_t type = name.size() % 2 ? 28 : 1;  // AAAA and A alike
    // This is the only case that is both UDP and sent to the DNS port; QUIC is UDP but goes to the
    // echo port, and DNS over TCP goes to the DNS port over TCP.
    cases.push_back({name, Carrier::kDnsUdp, true, true, {qvtest::DnsQuery(name, type)}});
    cases.push_back({name, Carrier::kDnsTcp, false, true, {OverTcp(qvtest::DnsQuery(name, type))}});
    cases.push_back({name, Carrier::kQuic, true, false, QuicFlight(name)});
    cases.push_back({name, Carrier::kSocks5, false, false, {Text(qvtest::Socks5(name, 443))}});
    cases.push_back({name, Carrier::kConnect, false, false,
                     {Text(qvtest::Connect(name + ":443"))}});
  }
  return cases;
}

// hex has room for two digits and the terminating zero, so snprintf never truncates a byte's
// "%02x".
std::string DescribeCases(const std::vector<Case>& cases) {
  std::string out;
  char hex[3];
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Each line starts with the case's index, then its carrier's name, its transport and its
    // destination port's role.
    out += std::to_string(i) + " " + CarrierName(c.carrier) + (c.udp ? " udp" : " tcp") +
           (c.toDnsPort ? " dns " : " echo ") + c.name;
    for (const std::string& s : c.sends) {
      out += ' ';
      for (unsigned char b : s) {
        snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace soak
