// Interfaces in memory, behaving as the platform does: configured servers
// replace the automatic ones, an interface may come and go, a set may be
// made to fail.
#pragma once
#include <map>

#include "service/iinterfacedns.h"

namespace mgsvc {

class CSimInterfaceDns : public IInterfaceDns {
 public:
  bool List(std::vector<InterfaceDns>* out) override;
  bool SetConfigured(const std::string& id, Family family, const ServerList& servers) override;

  // Adds or replaces an interface.
  void Put(const InterfaceDns& i);
  void Unplug(const std::string& id);
  // nullptr when it is not there.
  const InterfaceDns* Find(const std::string& id) const;
  // What a lookup would be sent to: configured servers, else automatic ones.
  ServerList Effective(const std::string& id, Family family) const;

  // The next sets fail (the platform refusing).
  bool failSets = false;
  bool failList = false;
  int sets = 0;   // sets carried out
  int tries = 0;  // sets asked for, refused ones included

 private:
  std::vector<InterfaceDns> interfaces_;
  std::map<std::string, InterfaceDns> unplugged_;
};

}  // namespace mgsvc
