// Which DNS servers each network interface gets: ours (127.0.0.1 and ::1)
// while a name rule is on, what it had before when none is. Plain code over
// plain data; the service's shell reads the interfaces, keeps the records
// and carries out the steps.
#pragma once
#include <string>
#include <vector>

#include "service/serverlist.h"

namespace mgsvc {

enum class Family { kV4 = 0, kV6 = 1 };
constexpr int kFamilies = 2;

// Our servers for a family: {"127.0.0.1"} or {"::1"}. Only ours: an outside
// server beside them would be asked whenever ours is a second late, and
// Windows then keeps asking it first for a while.
const ServerList& OurServers(Family f);

// One interface as the system has it now.
struct InterfaceDns {
  std::string id;                            // "{GUID}" of the interface
  bool runs[kFamilies] = {true, true};       // whether IPv4 / IPv6 is on for it
  ServerList configured[kFamilies];          // typed in; empty: taken from DHCP or the router
  ServerList automatic[kFamilies];           // what DHCP or the router gives
};

// What one family of an interface had configured before ours.
struct DnsRecord {
  std::string id;
  Family family = Family::kV4;
  ServerList configured;  // empty: it took its servers automatically
};

struct DnsStep {
  enum Kind {
    kRecord,  // keep `servers` as what (id, family) had, before anything changes
    kSet,     // configure `servers` on (id, family); empty: automatic again
    kForget,  // drop the record of (id, family)
  };
  Kind kind = kRecord;
  std::string id;
  Family family = Family::kV4;
  ServerList servers;
};

// The steps in the order they must run. A step that fails ends the steps
// of its interface and family (a record is made before ours is set, the
// old servers are set before the record goes), so a failure or a crash
// never loses what an interface had.
struct DnsPlan {
  std::vector<DnsStep> steps;
  // The servers the computer's lookups went to, for the resolver to ask:
  // each family's configured servers unless they are ours, else the
  // recorded ones, else the automatic ones; in interface order, once each,
  // no local address.
  ServerList upstreams;
};

// ours: whether any profile has a name rule on (and our resolver answers).
// While it is, every family that runs on an interface gets our servers, and
// what it had is recorded first (anew when someone configured other servers
// meanwhile). When it is not, a family still configured with ours gets its
// record back; one configured otherwise keeps what someone else set. The
// record of an interface that is gone is set back blindly (its settings
// stay in the system) when ours ends, and kept while ours holds.
DnsPlan PlanInterfaceDns(bool ours, const std::vector<InterfaceDns>& now, const std::vector<DnsRecord>& records);

}  // namespace mgsvc
