/*
 * Simulates platform interfaces in memory. Present interfaces live in a vector and unplugged ones
 * in a map by id; Put and Unplug move them between the two. SetConfigured writes to either kind,
 * and Effective falls back to the automatic servers when none are configured. The counters let a
 * test see how many sets were tried and carried out.
 */
#include "service/siminterfacedns.h"

namespace mgsvc {

bool CSimInterfaceDns::List(std::vector<InterfaceDns>* out) {
  if (failList) return false;
  *out = interfaces_;
  return true;
}

bool CSimInterfaceDns::SetConfigured(const std::string& id, Family family, const ServerList& servers) {
  // Counted before the failure switch, so refused sets are included.
  ++tries;
  if (failSets) return false;
  // The platform keeps an absent interface's settings: they hold when it returns.
  InterfaceDns* target = nullptr;
  for (InterfaceDns& i : interfaces_)
    if (i.id == id) target = &i;
  if (!target) {
    auto it = unplugged_.find(id);
    // An unknown id fails without counting as a set carried out.
    if (it == unplugged_.end()) return false;
    target = &it->second;
  }
  target->configured[static_cast<int>(family)] = servers;
  ++sets;
  return true;
}

void CSimInterfaceDns::Put(const InterfaceDns& i) {
  // Put replaces any stored unplugged copy with the given data.
  unplugged_.erase(i.id);
  for (InterfaceDns& have : interfaces_)
    if (have.id == i.id) {
      have = i;
      return;
    }
  interfaces_.push_back(i);
}

void CSimInterfaceDns::Unplug(const std::string& id) {
  // An unknown id does nothing.
  for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it)
    if (it->id == id) {
      unplugged_[id] = *it;
      interfaces_.erase(it);
      return;
    }
}

const InterfaceDns* CSimInterfaceDns::Find(const std::string& id) const {
  for (const InterfaceDns& i : interfaces_)
    if (i.id == id) return &i;
  auto it = unplugged_.find(id);
  return it == unplugged_.end() ? nullptr : &it->second;
}

ServerList CSimInterfaceDns::Effective(const std::string& id, Family family) const {
  const InterfaceDns* i = Find(id);
  if (!i) return ServerList();
  const int f = static_cast<int>(family);
  return i->configured[f].empty() ? i->automatic[f] : i->configured[f];
}

}  // namespace mgsvc
