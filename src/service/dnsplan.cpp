/*
 * Decides, from the given lists alone, where each interface family's lookups went before ours and
 * which record, set and forget steps move it to or from our servers. Records and interfaces are
 * found by linear scans over id and family.
 */
#include "service/dnsplan.h"

#include <algorithm>

namespace mgsvc {
namespace {

const DnsRecord* FindRecord(const std::vector<DnsRecord>& records, const std::string& id, Family f) {
  for (const DnsRecord& r : records)
    if (r.family == f && r.id == id) return &r;
  return nullptr;
}

const InterfaceDns* FindInterface(const std::vector<InterfaceDns>& now, const std::string& id) {
  for (const InterfaceDns& i : now)
    if (i.id == id) return &i;
  return nullptr;
}

void AddUpstreams(const ServerList& from, ServerList* out) {
  for (const std::string& s : from)
    if (!IsLocalOrPlaceholder(s) && std::find(out->begin(), out->end(), s) == out->end()) out->push_back(s);
}

DnsStep Step(DnsStep::Kind kind, const std::string& id, Family f, const ServerList& servers = ServerList()) {
  DnsStep s;
  s.kind = kind;
  s.id = id;
  s.family = f;
  s.servers = servers;
  return s;
}

}  // namespace

const ServerList& OurServers(Family f) {
  static const ServerList v4 = {"127.0.0.1"};
  static const ServerList v6 = {"::1"};
  return f == Family::kV4 ? v4 : v6;
}

DnsPlan PlanInterfaceDns(bool ours, const std::vector<InterfaceDns>& now, const std::vector<DnsRecord>& records) {
  DnsPlan plan;
  for (const InterfaceDns& i : now) {
    for (int n = 0; n < kFamilies; ++n) {
      const Family f = static_cast<Family>(n);
      const ServerList& configured = i.configured[n];
      const bool isOurs = configured == OurServers(f);
      const DnsRecord* record = FindRecord(records, i.id, f);

      if (isOurs) {
        // While ours is set, the record tells what was there. An empty record means the family
        // took its servers automatically, so the automatic ones are used.
        AddUpstreams(record && !record->configured.empty() ? record->configured : i.automatic[n], &plan.upstreams);
      } else {
        AddUpstreams(configured.empty() ? i.automatic[n] : configured, &plan.upstreams);
      }

      if (ours && i.runs[n]) {
        if (isOurs) {
          // Ours without a record (a record lost, an earlier installation's):
          // automatic is what it gets back, which always resolves.
          if (!record) plan.steps.push_back(Step(DnsStep::kRecord, i.id, f));
          continue;
        }
        plan.steps.push_back(Step(DnsStep::kRecord, i.id, f, configured));
        plan.steps.push_back(Step(DnsStep::kSet, i.id, f, OurServers(f)));
      } else if (!ours && record) {
        if (isOurs) plan.steps.push_back(Step(DnsStep::kSet, i.id, f, record->configured));
        plan.steps.push_back(Step(DnsStep::kForget, i.id, f));
      } else if (!i.runs[n] && record && !isOurs) {
        // The family was turned off and set by someone else meanwhile.
        plan.steps.push_back(Step(DnsStep::kForget, i.id, f));
      }
    }
  }
  // An interface that is gone cannot be checked, so its record is set back and then forgotten. If
  // that set fails, the keeper skips the forget and the record stays for a later try.
  if (!ours) {
    for (const DnsRecord& r : records) {
      if (FindInterface(now, r.id)) continue;
      plan.steps.push_back(Step(DnsStep::kSet, r.id, r.family, r.configured));
      plan.steps.push_back(Step(DnsStep::kForget, r.id, r.family));
    }
  }
  return plan;
}

}  // namespace mgsvc
