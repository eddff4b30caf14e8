#include "settings/profiles.h"

#include <cstring>

#include "settings/settingstext.h"

const char kProfileLinePrefix[] = "Profile ";
const char kKeyProfileName[] = "name:";
const char kKeyDefaultProfile[] = "Default profile:";
const char kKeyAccount[] = "Account:";

namespace {

bool StartsWith(const char* p, const char* prefix) { return strncmp(p, prefix, strlen(prefix)) == 0; }

// Calls f(line, end) for every line of the text. A line begins at the start
// or after a LF and runs through the next LF, so a value that holds a bare
// LF (the install date) ends a line there, and the CR LF after it is a line.
template <typename F>
void ForEachLine(const char* text, F f) {
  for (const char* p = text; *p;) {
    const char* lf = strchr(p, '\n');
    const char* end = lf ? lf + 1 : p + strlen(p);
    f(p, end);
    p = end;
  }
}

// The value of a line that begins with key: to its CR LF, cut to 255
// bytes. False for a line without its CR LF.
bool LineValue(const char* line, const char* end, const char* key, std::string* value) {
  const size_t keyLen = strlen(key);
  if (static_cast<size_t>(end - line) < keyLen + 2 || strncmp(line, key, keyLen) != 0) return false;
  if (end[-2] != '\r' || end[-1] != '\n') return false;
  size_t len = static_cast<size_t>(end - 2 - (line + keyLen));
  if (len > kValueSize - 1) len = kValueSize - 1;
  value->assign(line + keyLen, len);
  return true;
}

// A profile number "1".."8" (or "0".."8" when zero is allowed), alone.
int ProfileNumber(const std::string& s, bool zeroAllowed) {
  if (s.size() != 1 || s[0] < (zeroAllowed ? '0' : '1') || s[0] > '0' + kMaxProfiles) return -1;
  return s[0] - '0';
}

}  // namespace

std::string ProfileKeyPrefix(int n) {
  if (n < 2 || n > kMaxProfiles) return std::string();
  return std::string(kProfileLinePrefix) + static_cast<char>('0' + n) + ' ';
}

std::string ProfileRulesText(const char* text, int n) {
  std::string out;
  if (!text || n < 1 || n > kMaxProfiles) return out;
  const std::string prefix = ProfileKeyPrefix(n);
  ForEachLine(text, [&](const char* line, const char* end) {
    if (n == 1) {
      if (!StartsWith(line, kProfileLinePrefix)) out.append(line, end);
    } else if (static_cast<size_t>(end - line) >= prefix.size() && StartsWith(line, prefix.c_str())) {
      out.append(line + prefix.size(), end);
    }
  });
  return out;
}

bool IsSidText(const std::string& s) {
  if (s.size() > 184 || s.compare(0, 4, "S-1-") != 0) return false;
  size_t digits = 0;
  for (size_t i = 4; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      if (++digits > 10) return false;
    } else if (s[i] == '-' && digits > 0) {
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0;
}

bool IsSystemAccountSid(const std::string& sid) {
  return sid == "S-1-5-18" || sid == "S-1-5-19" || sid == "S-1-5-20";
}

int ProfileTable::ProfileOf(const std::string& sid) const {
  if (!sid.empty())
    for (const AccountProfile& a : accounts)
      if (a.sid == sid) return a.profile == kNotFiltered || present[a.profile] ? a.profile : defaultProfile;
  return defaultProfile;
}

int ProfileTable::Count() const {
  int count = 0;
  for (int n = 1; n <= kMaxProfiles; ++n) count += present[n] ? 1 : 0;
  return count;
}

ProfileTable ReadProfileTable(const char* text) {
  ProfileTable t;
  if (!text) return t;
  std::string value;
  int defaultProfile = -1;
  bool named[kMaxProfiles + 1] = {};
  ForEachLine(text, [&](const char* line, const char* end) {
    if (StartsWith(line, kProfileLinePrefix)) {
      const size_t at = strlen(kProfileLinePrefix);
      if (static_cast<size_t>(end - line) < at + 2 || line[at + 1] != ' ') return;
      const int n = line[at] - '0';
      if (n < 1 || n > kMaxProfiles || named[n]) return;
      if (LineValue(line + at + 2, end, kKeyProfileName, &value)) {
        t.present[n] = named[n] = true;
        t.names[n] = value;
      }
    } else if (defaultProfile < 0 && LineValue(line, end, kKeyDefaultProfile, &value)) {
      defaultProfile = ProfileNumber(value, false);
      if (defaultProfile < 0) defaultProfile = 0;  // read, but no profile: 1 below
    } else if (LineValue(line, end, kKeyAccount, &value)) {
      const size_t eq = value.rfind('=');
      if (eq == std::string::npos) return;
      AccountProfile a;
      a.sid = value.substr(0, eq);
      a.profile = ProfileNumber(value.substr(eq + 1), true);
      if (a.profile < 0 || !IsSidText(a.sid)) return;
      for (const AccountProfile& known : t.accounts)
        if (known.sid == a.sid) return;
      t.accounts.push_back(std::move(a));
    }
  });
  t.defaultProfile = defaultProfile >= 1 && t.present[defaultProfile] ? defaultProfile : 1;
  return t;
}
