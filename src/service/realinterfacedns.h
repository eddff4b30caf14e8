// The platform's interfaces: listed with GetAdaptersAddresses, their
// configured and DHCP-given servers read from the TCP/IP settings in the
// registry, servers set with SetInterfaceDnsSettings where the system has
// it (Windows 10 2004 and later), else written to those settings and the
// system told.
#pragma once
#include <windows.h>

#include "service/iinterfacedns.h"

namespace mgsvc {

class CRealInterfaceDns : public IInterfaceDns {
 public:
  bool List(std::vector<InterfaceDns>* out) override;
  bool SetConfigured(const std::string& id, Family family, const ServerList& servers) override;
};

// Signals event whenever an interface comes, goes or changes; the handle
// it answers is given to StopInterfaceWatch. Null when the system cannot.
HANDLE WatchInterfaces(HANDLE event);
void StopInterfaceWatch(HANDLE watch);

}  // namespace mgsvc
