#include "resolver/lookupjudge.h"

#include "filter/vpnhandshake.h"

namespace qv {

LookupDecision JudgeLookup(const Engine& engine, const RuleSet* rules, const uint8_t* data, size_t n,
                           const ClientQuery& q, const LocalTime& now) {
  LookupDecision d;
  Context c;
  c.rules = rules;
  c.protocol = Protocol::kUdp;
  // The server the lookup is meant for, as the library sees it: port 53 of
  // an address the engine takes for no loopback (its own is, and a lookup
  // to it would pass unjudged) and for no listed one.
  c.remote.family = 0;
  c.remote.port = 53;
  c.now = now;
  c.data = data;
  c.dataLength = n < kMaxInspectBytes ? n : kMaxInspectBytes;
  if (IsVpnFirstDatagram(c.data, c.dataLength)) c.payload = Payload::kVpnHandshake;
  d.verdict = engine.Decide(c);
  if (!d.verdict.block) {
    if (d.verdict.safeName) {
      d.action = LookupAction::kAskInstead;
      d.safeName = d.verdict.safeName;
    }
    return d;
  }
  d.action = LookupAction::kAnswer;
  if (d.verdict.carrier == Carrier::kDns)
    d.answer = ErrorAnswer(data, n, q, d.verdict.dnsNoData ? kRcodeNoError : kRcodeNxDomain);
  else
    d.answer = ErrorAnswer(data, n, q, kRcodeRefused);
  return d;
}

}  // namespace qv
