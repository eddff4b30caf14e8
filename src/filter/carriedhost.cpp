// The host name the first bytes of a flow carry, as the engine reads it
// before it judges them (and the replay tool to show where a flow went).
#include <new>

#include "filter/dnsmessage.h"
#include "filter/engine.h"
#include "filter/protocols.h"
#include "filter/textnorm.h"

namespace qv {

HttpRequest* ReadCarriedHost(const Context& c, Verdict* v, void* httpSpace) {
  v->host.clear();
  v->carrier = Carrier::kNone;
  v->dnsType = 0;
  if (!c.data || c.dataLength == 0) return nullptr;
  const uint8_t* data = c.data;
  const size_t n = c.dataLength < kMaxInspectBytes ? c.dataLength : kMaxInspectBytes;
  // The parsers write the name into the verdict, which keeps it padded.
  char* host = v->host.buffer();
  size_t hostLen = 0;
  HttpRequest* http = nullptr;
  if (c.payload == Payload::kClientHello) {
    if (c.protocol == Protocol::kUdp) {
      hostLen = ParseClientHelloServerName(data, n, host);
      if (hostLen) v->carrier = Carrier::kQuic;
    }
  } else if (c.payload == Payload::kProxyTarget) {
    hostLen = NormalizeHost(reinterpret_cast<const char*>(data), n, host);
    if (hostLen) v->carrier = Carrier::kProxy;
  } else if (c.payload != Payload::kFirstBytes) {
  } else if (c.remote.port == 53 && c.protocol != Protocol::kRaw) {
    DnsQuestion q;
    if (ParseDnsQuestion(data, n, c.protocol == Protocol::kTcp, &q, host)) {
      hostLen = q.nameLength;
      v->carrier = Carrier::kDns;
      v->dnsType = q.type;
    }
  } else if (c.protocol == Protocol::kTcp) {
    if (data[0] == 22) {
      hostLen = ParseTlsServerName(data, n, host);
      if (hostLen) v->carrier = Carrier::kTls;
    } else if (ParseHttpRequest(data, n, http = new (httpSpace) HttpRequest())) {
      v->carrier = Carrier::kHttp;
      hostLen = NormalizeHost(http->host.data, http->host.length, host);
    } else {
      http = nullptr;
    }
  }
  v->host.take(hostLen);
  return http;
}

}  // namespace qv
