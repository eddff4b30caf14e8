// Carries out PlanInterfaceDns over an interface source, with the records
// of what each interface had in the service's key.
#pragma once
#include <string>

#include "service/iinterfacedns.h"
#include "service/recordkey.h"

namespace mgsvc {

class CDnsKeeper {
 public:
  CDnsKeeper(IInterfaceDns* interfaces, CRecordKey records) : interfaces_(interfaces), records_(std::move(records)) {}

  // Our servers on every interface (ours true), or what they had. False when
  // the interfaces or the records could not be read, or a step failed; the
  // rest is planned again at the next call. *upstreams: where the
  // computer's lookups went before ours (left as it was when the interfaces
  // cannot be read).
  bool Apply(bool ours, ServerList* upstreams);
  // The upstreams alone, as Apply would find them, changing nothing.
  bool Upstreams(ServerList* upstreams);

 private:
  bool Read(std::vector<InterfaceDns>* now, std::vector<DnsRecord>* records);

  IInterfaceDns* interfaces_;
  CRecordKey records_;
};

// The service's record of the interfaces.
std::wstring DnsRecordPath();

}  // namespace mgsvc
