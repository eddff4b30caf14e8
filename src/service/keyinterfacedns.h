// Interfaces described in a registry key, for a test of the installed
// service (Wine does not change the system's DNS servers): one subkey per
// interface, named by its id, with the text values NameServer4 and
// NameServer6 (configured; set by the service) and Automatic4 and
// Automatic6 (as DHCP gave them). Used only when the service's key names
// such a key (value "Interfaces"), which only administrators can set.
#pragma once
#include <string>

#include "service/iinterfacedns.h"

namespace mgsvc {

class CKeyInterfaceDns : public IInterfaceDns {
 public:
  // path: below HKEY_LOCAL_MACHINE.
  explicit CKeyInterfaceDns(std::wstring path) : path_(std::move(path)) {}
  bool List(std::vector<InterfaceDns>* out) override;
  bool SetConfigured(const std::string& id, Family family, const ServerList& servers) override;

 private:
  std::wstring path_;
};

}  // namespace mgsvc
