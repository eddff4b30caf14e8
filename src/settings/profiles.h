// Rules by account: up to eight profiles of rules in one settings text, and
// which profile each Windows account follows. Plain functions over the text,
// shared by the control program, the filter library and the tools.
//
// Profile 1's rules are the keys of older builds, where they always stood.
// Profile n (2 to 8) repeats a rule key K as a line "Profile n K". Every
// line of this kind stands after the older keys and is read only where a
// line begins, so that "Profile 2 Enable adult filter:" never answers a
// search for "Enable adult filter:" by a reader of this build, and an older
// build, which takes a key's first occurrence, still finds profile 1's.
#pragma once
#include <string>
#include <vector>

constexpr int kMaxProfiles = 8;
constexpr int kNotFiltered = 0;  // an account's profile number: no rule holds

extern const char kProfileLinePrefix[];  // "Profile "
extern const char kKeyProfileName[];     // "name:", as "Profile n name:"
extern const char kKeyDefaultProfile[];  // "Default profile:"
extern const char kKeyAccount[];         // "Account:", as "Account:SID=n"

// "Profile n " for n in 2..8; "" for 1, whose keys stand bare.
std::string ProfileKeyPrefix(int n);

// Profile n's rule lines as a plain settings text in which each key stands
// bare, so that the readers of a single profile's rules read it as they
// read an older file. For 1: the text without any line that begins
// "Profile "; for 2 to 8: the lines that begin "Profile n ", without that
// prefix. A line begins at the text's start or after a LF and runs through
// the next CR LF (to the text's end when there is none).
std::string ProfileRulesText(const char* text, int n);

struct AccountProfile {
  std::string sid;  // "S-1-5-21-...", as stored
  int profile = 1;  // 0 not filtered, 1..8
};

// The profiles a text defines and which account follows which.
struct ProfileTable {
  bool present[kMaxProfiles + 1] = {false, true};  // [1] always; [0] unused
  std::string names[kMaxProfiles + 1];               // stored bytes, "" when none
  int defaultProfile = 1;
  std::vector<AccountProfile> accounts;  // in text order, one line a SID

  // The profile account sid follows: its line's profile when that profile
  // exists (or 0), else the default. An empty or unknown sid: the default.
  int ProfileOf(const std::string& sid) const;
  int Count() const;
};

// Reads "Profile n name:", "Default profile:" and "Account:" lines, where a
// line begins. Profile n >= 2 exists when it has a name line. A default
// that names no existing profile is 1; of two lines for one account the
// first holds; a line whose SID or number is malformed is skipped.
ProfileTable ReadProfileTable(const char* text);

// Whether text is a SID's string form: "S-1-" and dash-separated decimal
// numbers, at most 184 characters.
bool IsSidText(const std::string& text);

// SYSTEM, LOCAL SERVICE and NETWORK SERVICE: held by the default profile's
// name rules only, so that Windows keeps working for every user.
bool IsSystemAccountSid(const std::string& sid);
