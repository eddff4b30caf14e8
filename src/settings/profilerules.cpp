/*
 * Builds one profile's rules by first cutting that profile's lines out of the text with
 * ProfileRulesText and then reading every key from the cut text alone. In that way, lines prefixed
 * for profiles 2 to 8 read like an older file's plain keys, and no key of another profile is seen.
 */
#include "settings/profilerules.h"

#include <cstring>

#include "settings/gbktext.h"
#include "settings/listedprograms.h"
#include "settings/profiles.h"

ProfileRules ReadProfileRules(const char* text, int n) {
  ProfileRules r;
  const std::string rules = ProfileRulesText(text, n);
  const char* t = rules.c_str();
  // Each lookup fills a zeroed kValueSize buffer. A missing key therefore gives an empty string,
  // which reads as off or 0.
  auto value = [t](const char* key) {
    char v[kValueSize] = {};
    FindSettingsValue(t, key, v, sizeof v);
    return std::string(v);
  };
  r.adultFilter = ReadFlagValue(value(kKeyEnableAdultFilter).c_str());
  r.adultDegree = ReadDigitValue(value(kKeyAdultFilterDegree).c_str());
  r.flashFilter = ReadFlagValue(value(kKeyFlashFilter).c_str());
  r.popupFilter = ReadFlagValue(value(kKeyPopupFilter).c_str());
  r.videoFilter = ReadFlagValue(value(kKeyWebVideoFilter).c_str());
  r.programFilter = ReadFlagValue(value(kKeyEnableProgramFilter).c_str());
  r.programAllowList = ReadFlagValue(value(kKeyProgramFilterType).c_str());
  r.programs = ParseListedPrograms(t);
  for (int i = 0; i < kChatToolCount; ++i) {
    const std::string needle = std::string(kKeyTalkLimitName) + kChatTools[i].exeNames[0];
    // A tool counts as checked when the key followed by its first exe name appears anywhere in the
    // profile's text.
    r.chatChecked[i] = strstr(t, needle.c_str()) != nullptr;
  }
  r.timeLimit = ReadFlagValue(value(kKeyEnableTimeLimit).c_str());
  for (int i = 0; i < kTimeKeyCount; ++i)
    ReadTimeValue(value(kTimeKeys[i]).c_str(), r.times[i].hour, r.times[i].minute, r.times[i].second);
  for (const std::string& site : FindLineValues(t, kKeyAllowedSite)) r.allowedSites.push_back(WideFromGbk(site));
  for (const std::string& site : FindLineValues(t, kKeyBlockedSite)) r.blockedSites.push_back(WideFromGbk(site));
  r.budget = ReadTimeBudget(t);
  r.recordSites = ReadRecordSites(t);
  return r;
}
