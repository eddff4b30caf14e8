// The text of a full save, built from plain values. The window code gathers
// the values from the pages' controls; this file knows no window.
#pragma once
#include <string>
#include <vector>

#include "settings/budgetrules.h"
#include "settings/grants.h"
#include "settings/settingstext.h"

class CNameTable;

// Chat programs in the order their lines are written, with the box of the
// chat tool page that selects each. The seven older ones come first, as
// older builds wrote them; a box is ticked when its first name is stored.
struct ChatTool {
  int boxId;
  const wchar_t* caption;
  const char* exeNames[2];  // second may be null
};
constexpr int kChatToolCount = 12;
extern const ChatTool kChatTools[kChatToolCount];

// A listed program as the file holds it: GBK bytes.
struct ProgramEntry {
  std::string name;
  std::string path;
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// One profile's rules, as the pages set them.
struct ProfileRules {
  bool adultFilter = false;
  int adultDegree = 0;        // 1 high, 2 medium, 3 low, 0 none checked
  bool flashFilter = false;
  bool popupFilter = false;
  bool videoFilter = false;
  bool programFilter = false;
  bool programAllowList = false;  // "Program filter type:" 1 unless "forbidden" is checked
  std::vector<ProgramEntry> programs;  // checked and known, in list order
  bool chatChecked[kChatToolCount] = {};  // in kChatTools order
  bool timeLimit = false;
  TimeOfDay times[kTimeKeyCount];  // in kTimeKeys order
  // The parent's site lists, host names; written after every other line,
  // where builds that do not know the keys pass over them.
  std::vector<std::wstring> allowedSites;
  std::vector<std::wstring> blockedSites;
  // The daily budget and the record of visited sites, after the site lines.
  TimeBudget budget;
  bool recordSites = false;
};

// A profile beyond the first: its number (2 to 8), name and rules.
struct ExtraProfile {
  int number = 2;
  std::wstring name;
  ProfileRules rules;
};

// An account's profile: 0 not filtered, 1 to 8.
struct AccountAssignment {
  std::string sid;
  int profile = 1;
};

// Profile 1's rules stand where older builds wrote them; the other
// profiles, the names, the default and the accounts after every other line.
struct SaveValues : ProfileRules {
  std::string password;       // GetPasswordForSave: the stored bytes, carried as they are
  bool logEnabled = false;
  std::wstring logSaveTime;   // the combo box's text as shown
  std::string installDate;    // GetLocalTimeText, ends in LF
  std::string timeZone;       // CurrentTimeZoneValue: the zone the time window is judged in
  std::wstring firstProfileName;            // "" writes no name line
  std::vector<ExtraProfile> otherProfiles;  // in number order
  int defaultProfile = 1;
  std::vector<AccountAssignment> accounts;
  // Pauses and extra time of the accounts (the quick controls), last.
  AccountGrants grants;
};

// The whole settings text, line by line in the order of a full save, in GBK
// as the file holds it. It may exceed what the file can hold;
// WriteSettingsFile refuses such a text. A text value GBK cannot hold is
// written empty rather than garbled (the pages never offer such a value).
std::string BuildSettingsText(const SaveValues& values);

// Checked list names looked up in the installed-program table (GBK keys), in
// the given order; names the table does not know, or GBK cannot hold, are
// left out. Names are cut to 255 bytes of GBK.
std::vector<ProgramEntry> ResolveCheckedPrograms(const std::vector<std::wstring>& checkedNames,
                                                 const CNameTable& installed);

constexpr size_t kTimeTextSize = 26;  // 25 characters and the NUL
struct tm;
// asctime form "Www Mmm dd hh:mm:ss yyyy\n" with a zero-padded day.
void FormatTimeText(const struct tm& t, char buf[kTimeTextSize]);
// The current local time in that form.
void GetLocalTimeText(char buf[kTimeTextSize]);
