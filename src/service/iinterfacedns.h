// The system's network interfaces and their DNS servers, as the service
// reads and sets them: the real one calls the platform, the simulated one
// keeps them in memory for the tests (Wine does not change the system's
// DNS servers).
#pragma once
#include <string>
#include <vector>

#include "service/dnsplan.h"

namespace mgsvc {

class IInterfaceDns {
 public:
  virtual ~IInterfaceDns() = default;
  // Every interface that can carry lookups (not the loopback). False when
  // the list cannot be had: nothing is planned then.
  virtual bool List(std::vector<InterfaceDns>* out) = 0;
  // Configures servers on one family of an interface; empty: automatic.
  virtual bool SetConfigured(const std::string& id, Family family, const ServerList& servers) = 0;
};

}  // namespace mgsvc
