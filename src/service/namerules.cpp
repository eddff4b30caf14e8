/*
 * ORs together the rules of every present profile. names is on if any profile has the adult, popup
 * or web video filter, or at least one blocked site. safeSearch is on only if some profile has the
 * adult filter. A null text leaves the rules default-constructed, and a missing flag reads as off.
 */
#include "service/namerules.h"

#include <string>

#include "settings/profiles.h"
#include "settings/settingstext.h"

namespace mgsvc {
namespace {

bool Flag(const char* text, const char* key) {
  char value[kValueSize] = {};
  return FindSettingsValue(text, key, value, sizeof value) && ReadFlagValue(value);
}

}  // namespace

NameRules ReadNameRules(const char* settingsText) {
  NameRules rules;
  if (!settingsText) return rules;
  const ProfileTable table = ReadProfileTable(settingsText);
  for (int n = 1; n <= kMaxProfiles; ++n) {
    if (!table.present[n]) continue;
    const std::string text = ProfileRulesText(settingsText, n);
    const bool adult = Flag(text.c_str(), kKeyEnableAdultFilter);
    const bool names = adult || Flag(text.c_str(), kKeyPopupFilter) || Flag(text.c_str(), kKeyWebVideoFilter) ||
                       !FindLineValues(text.c_str(), kKeyBlockedSite).empty();
    rules.names = rules.names || names;
    rules.safeSearch = rules.safeSearch || adult;
  }
  return rules;
}

}  // namespace mgsvc
