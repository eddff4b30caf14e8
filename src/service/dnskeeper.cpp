/*
 * Reads the interfaces and the stored records, hands them to PlanInterfaceDns, and for Apply runs
 * the planned steps against the interface source and the record key. Records are named "id\4" or
 * "id\6". A record whose name or kind does not fit is skipped rather than failing the read.
 */
#include "service/dnskeeper.h"

#include <set>
#include <utility>

namespace mgsvc {
namespace {

// A record's name: the interface id, a backslash, 4 or 6.
std::string RecordName(const std::string& id, Family f) { return id + (f == Family::kV4 ? "\\4" : "\\6"); }

bool ParseRecordName(const std::string& name, std::string* id, Family* f) {
  // At least one character of id must come before the backslash. "{abc}\6" gives id "{abc}" and
  // kV6, while "\4" alone is rejected.
  if (name.size() < 3 || name[name.size() - 2] != '\\') return false;
  const char last = name.back();
  if (last != '4' && last != '6') return false;
  *id = name.substr(0, name.size() - 2);
  *f = last == '4' ? Family::kV4 : Family::kV6;
  return true;
}

}  // namespace

std::wstring DnsRecordPath() { return std::wstring(kServiceKey) + L"\\Dns"; }

bool CDnsKeeper::Read(std::vector<InterfaceDns>* now, std::vector<DnsRecord>* records) {
  if (!interfaces_->List(now)) return false;
  std::vector<CRecordKey::Entry> stored;
  if (!records_.ReadAll(&stored)) return false;
  records->clear();
  for (const CRecordKey::Entry& e : stored) {
    DnsRecord r;
    if (e.data.kind != PolicyData::kText || !ParseRecordName(e.name, &r.id, &r.family)) continue;
    r.configured = ParseServerList(e.data.text.data(), e.data.text.size());
    records->push_back(r);
  }
  return true;
}

bool CDnsKeeper::Upstreams(ServerList* upstreams) {
  std::vector<InterfaceDns> now;
  std::vector<DnsRecord> records;
  if (!Read(&now, &records)) return false;
  *upstreams = PlanInterfaceDns(false, now, records).upstreams;
  return true;
}

bool CDnsKeeper::Apply(bool ours, ServerList* upstreams) {
  std::vector<InterfaceDns> now;
  std::vector<DnsRecord> records;
  if (!Read(&now, &records)) return false;
  const DnsPlan plan = PlanInterfaceDns(ours, now, records);
  // This is filled before any step runs, so the caller gets the upstreams even when a step below
  // fails.
  if (upstreams) *upstreams = plan.upstreams;

  bool ok = true;
  std::set<std::pair<std::string, int>> failed;
  for (const DnsStep& s : plan.steps) {
    const auto which = std::make_pair(s.id, static_cast<int>(s.family));
    // After a step of an (id, family) fails, its later steps are skipped. This keeps the plan's
    // order: no set runs without its record written, and no record is forgotten before the old
    // servers are back.
    if (failed.count(which)) continue;
    bool done = false;
    switch (s.kind) {
      case DnsStep::kRecord:
        done = records_.Write(RecordName(s.id, s.family), PolicyData::Text(JoinServers(s.servers)));
        break;
      case DnsStep::kSet:
        done = interfaces_->SetConfigured(s.id, s.family, s.servers);
        break;
      case DnsStep::kForget:
        done = records_.Remove(RecordName(s.id, s.family));
        break;
    }
    if (!done) {
      failed.insert(which);
      ok = false;
    }
  }
  return ok;
}

}  // namespace mgsvc
