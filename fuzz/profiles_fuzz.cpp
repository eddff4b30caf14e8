// The profiles of a settings text read back: the table of profiles and
// accounts, each profile's rule lines, and an engine loaded from them that
// picks every account's rules and judges a connection with them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/engine.h"
#include "filter/filterlists.h"
#include "settings/profiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text as the settings store hands it over: NUL-ended.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  const ProfileTable table = ReadProfileTable(t);
  if (!table.present[1] || table.defaultProfile < 1 || table.defaultProfile > kMaxProfiles ||
      !table.present[table.defaultProfile])
    __builtin_trap();
  for (const AccountProfile& a : table.accounts) {
    if (!IsSidText(a.sid) || a.profile < 0 || a.profile > kMaxProfiles) __builtin_trap();
    const int n = table.ProfileOf(a.sid);
    if (n != kNotFiltered && !table.present[n]) __builtin_trap();
  }
  for (int n = 0; n <= kMaxProfiles + 1; ++n) {
    const std::string rules = ProfileRulesText(t, n);
    if (rules.size() > strlen(t)) __builtin_trap();
    if ((n < 1 || n > kMaxProfiles) && !rules.empty()) __builtin_trap();
    // Profile 1's lines are those no other profile's prefix begins.
    if (n == 1 && (rules.compare(0, 8, "Profile ") == 0 || rules.find("\nProfile ") != std::string::npos))
      __builtin_trap();
  }

  qv::Engine e;
  e.SetLists(qv::FilterLists::Builtin());
  qv::Environment env;
  env.windowsDirectory = "C:\\Windows";
  e.Load(t, env);
  std::vector<std::string> sids = {"", "S-1-5-18", "S-1-5-20", "S-1-5-21-1-2-3-1001"};
  for (const AccountProfile& a : table.accounts) sids.push_back(a.sid);
  static const char kHello[] = "\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00";
  for (const std::string& sid : sids) {
    const qv::RuleSet* rules = e.RulesFor(sid);
    if (!rules) __builtin_trap();
    qv::Context c;
    c.programPath = "C:\\Program Files\\b\\b.exe";
    c.remote.family = 4;
    c.remote.bytes[0] = 93;
    c.remote.port = 443;
    c.data = reinterpret_cast<const uint8_t*>(kHello);
    c.dataLength = sizeof kHello - 1;
    c.rules = rules;
    const qv::Verdict v = e.Decide(c);
    if (v.block && e.ProfileOf(sid) == kNotFiltered) __builtin_trap();
  }
  return 0;
}
