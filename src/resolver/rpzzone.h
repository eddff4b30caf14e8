// The rules that go by a name alone, written as a Response Policy Zone
// that BIND, Unbound, Knot Resolver and PowerDNS Recursor load:
//   name CNAME .               "no such name" for the name
//   *.name CNAME .             and for every name under it
//   name CNAME rpz-passthru.   the parent's allowed sites, past every rule
//   name CNAME safe.name.      a search engine's name as its locked safe name
// The zone says in order what the engine's walk says: the parent's blocked
// sites and the web versions of ticked chat programs first, then the
// allowed sites, then the lists (adult, pop-up, video, DNS-over-HTTPS and
// VPN services, as the rules turn them on), the canary of Firefox's own
// encrypted DNS, and safe search. A zone takes the most specific name that
// matches, so a name the engine would pass (under an allowed site) is left
// out of the zone rather than written below it.
#pragma once
#include <cstdint>
#include <string>

#include "filter/engine.h"

namespace qv {

struct RpzCounts {
  size_t blocked = 0, passed = 0, rewritten = 0, skipped = 0;  // skipped: no name a zone can hold
};

// The zone text of one account's rules (Engine::RulesFor), for zone (a
// domain name, with or without its final dot), its SOA serial given.
std::string BuildRpzZone(const RuleSet& rules, const std::string& zone, uint32_t serial, RpzCounts* counts);

// Whether text is a domain name a zone file can hold unescaped: labels of
// letters, digits, '-' and '_', 1 to 63 bytes each, at most 253 in all.
bool IsZoneName(const std::string& text);

}  // namespace qv
