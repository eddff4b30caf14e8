// `mgfilter names`: each host name of a list judged as the bytes that
// carry it would be, through the same flow objects as a capture's flows.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/tcpflow.h"
#include "filter/udpflow.h"
#include "mgfilter/carried.h"
#include "mgfilter/commands.h"
#include "mgfilter/flowrecord.h"
#include "mgfilter/output.h"
#include "mgfilter/settingsload.h"

namespace mgfilter {

namespace {

// Longer lines are no host name of anyone's.
constexpr size_t kMaxNameLength = 1024;

// A documentation address (192.0.2.1): on no list, never loopback.
qv::Address Server(uint16_t port) {
  qv::Address a;
  a.family = 4;
  a.bytes[0] = 192, a.bytes[1] = 0, a.bytes[2] = 2, a.bytes[3] = 1;
  a.port = port;
  return a;
}

// The record of a name carried as options.carrier says; false when it cannot be.
bool Judge(const std::string& name, CarrierChoice carrier, qv::Judge& judge, FlowRecord* r) {
  std::vector<uint8_t> bytes;
  qv::Piece piece;
  if (carrier == CarrierChoice::kDns) {
    if (!DnsQuery(name, 0x4D47, &bytes)) return false;
    r->protocol = qv::Protocol::kUdp;
    r->server = Server(53);
    piece.data = bytes.data();
    piece.length = bytes.size();
    r->Keep(piece.data, piece.length);
    qv::UdpFlow flow;
    std::string answer;
    r->Take(flow.OnDatagram(r->server, &piece, 1, judge, &answer));
    return true;
  }
  bytes = carrier == CarrierChoice::kTls ? TlsClientHello(name) : HttpGet(name);
  r->protocol = qv::Protocol::kTcp;
  r->server = Server(carrier == CarrierChoice::kTls ? 443 : 80);
  piece.data = bytes.data();
  piece.length = bytes.size();
  r->Keep(piece.data, piece.length);
  qv::TcpFlow flow(r->server);
  r->Take(flow.OnConnect(judge));
  r->Take(flow.OnSend(&piece, 1, judge));
  return true;
}

}  // namespace

int RunNames(const Options& options, FILE* in, FILE* out, FILE* err) {
  qv::Engine engine;
  std::string error;
  if (!LoadEngine(options.settingsFile, options.listFolder, options.imageFile, &engine, &error)) {
    fprintf(err, "mgfilter: %s\n", error.c_str());
    return 1;
  }
  const bool fromFile = !options.files.empty() && options.files[0] != "-";
  const std::string source = fromFile ? options.files[0] : "standard input";
  FILE* names = in;
  if (fromFile) {
    names = fopen(options.files[0].c_str(), "rb");
    if (!names) {
      fprintf(err, "mgfilter: %s: cannot be read: %s\n", source.c_str(), strerror(errno));
      return 1;
    }
  }
  // Judged as in a process of that account; without one, by the default profile.
  qv::EngineJudge judge(&engine, options.program, options.now, engine.RulesFor(options.user));
  judge.SetUsedMinutes(options.used);
  int status = 0;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t got;
  for (size_t number = 1; (got = getline(&line, &capacity, names)) >= 0; ++number) {
    std::string name(line, static_cast<size_t>(got));
    const size_t first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || name[first] == '#') continue;
    name = name.substr(first, name.find_last_not_of(" \t\r\n") + 1 - first);
    FlowRecord r;
    if (name.size() > kMaxNameLength || !Judge(name, options.carrier, judge, &r)) {
      fprintf(err, "mgfilter: %s:%zu: '%.64s' cannot be carried as a host name\n", source.c_str(), number,
              name.c_str());
      status = 1;
      continue;
    }
    fprintf(out, "%s\n", NameLine(r, name).c_str());
  }
  const bool readFault = ferror(names) != 0;
  free(line);
  if (fromFile) fclose(names);
  if (readFault) {
    fprintf(err, "mgfilter: %s: cannot be read to its end\n", source.c_str());
    return 1;
  }
  return status;
}

}  // namespace mgfilter
