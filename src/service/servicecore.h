// What the service does while it runs, one pass at a time: follows the
// settings and the lists, the account at the screen and the interfaces;
// keeps the interfaces on our resolver while a name rule is on and the
// resolver answers; keeps the browsers' policies. The service's main loop
// calls Tick a few times a second; the tests call it directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "service/dnskeeper.h"
#include "service/iresolverhost.h"
#include "service/namerules.h"
#include "service/policykeeper.h"
#include "service/settingswatch.h"

namespace mgsvc {

struct CoreOptions {
  // Where the resolver listens.
  std::vector<std::string> listen = {"127.0.0.1:53", "[::1]:53"};
  // Fixed upstreams; empty: the servers the interfaces had.
  std::vector<std::string> upstreams;
  // A key below HKLM that describes interfaces (CKeyInterfaceDns) in place
  // of the system's; empty: the system's.
  std::wstring interfacesKey;
};

// The options a test sets in the service's key (values "Listen" and
// "Upstreams": endpoints between commas; "Interfaces": a key path); the
// defaults where they are not.
CoreOptions ReadCoreOptions();

class CServiceCore {
 public:
  typedef std::string (*UserSource)();

  // recordRoot: the service's key below HKLM (kServiceKey); policyRoot: the
  // machine's policies (kPolicyRoot). listDirectory: the program folder's
  // lists, UTF-8.
  CServiceCore(IInterfaceDns* interfaces, IResolverHost* resolver, CoreOptions options, std::string listDirectory,
               const std::wstring& recordRoot, const std::wstring& policyRoot, UserSource user);

  // Starts the resolver; the first Tick follows. One that cannot listen is
  // tried again every half minute.
  void Start();
  // sessionChanged: a session change came (sign-in, sign-out, switch);
  // interfacesChanged: an interface came, went or changed.
  void Tick(uint64_t nowMs, bool sessionChanged, bool interfacesChanged);
  // The interfaces back to what they had, the resolver stopped. The
  // policies stay while the rules want them: they keep the browsers off
  // their own encrypted DNS, which the filter library can then still see.
  void Stop();

  const NameRules& rules() const { return rules_; }
  const std::string& userSid() const { return userSid_; }
  bool interfacesOurs() const { return interfacesOurs_; }

 private:
  void UpdateResolver();

  IInterfaceDns* interfaces_;
  IResolverHost* resolver_;
  CoreOptions options_;
  CSettingsWatch watch_;
  CDnsKeeper dns_;
  CPolicyKeeper policies_;
  UserSource user_;

  NameRules rules_;
  std::string settingsUtf8_;
  std::string userSid_;
  std::vector<std::string> upstreams_;
  bool started_ = false;
  bool interfacesOurs_ = false;
  bool dnsFailed_ = true, policiesFailed_ = true;
  uint64_t lastUser_ = 0, lastDns_ = 0, lastPolicies_ = 0, lastStart_ = 0;
  bool first_ = true;
};

// The interfaces' servers put back and the records dropped, without the
// service: its failure action ("restore") and the uninstaller. True when
// nothing of ours is left on them.
bool RestoreInterfaces(IInterfaceDns* interfaces);
// The browsers' policies we wrote, removed (the uninstaller).
bool RemoveBrowserPolicies();

}  // namespace mgsvc
