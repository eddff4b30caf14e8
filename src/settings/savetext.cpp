/*
 * Builds the full settings text of a save from SaveValues, and holds the chat-tool table, the
 * lookup of checked programs and the asctime-style time text that the save uses. BuildSettingsText
 * writes profile 1's rules bare, in older builds' order, then the install date and time zone, then
 * the later rule lines. After them come each extra profile's rules under its "Profile n " prefix,
 * then the names, the default, the accounts and the grants. LineWriter carries the output string
 * and a key prefix, so the same two rule writers serve every profile.
 */
#include "settings/savetext.h"

#include <cstdio>
#include <ctime>

#include "settings/gbktext.h"
#include "settings/nametable.h"
#include "settings/profiles.h"

// Order here is the order of the "Talk limit name:" lines; a ticked tool writes one line per
// non-null exe name, so WeChat writes both wechat.exe and weixin.exe.
const ChatTool kChatTools[kChatToolCount] = {
    {1022, L"ICQ", {"icq.exe", "icqlite.exe"}},
    {1054, L"腾讯QQ", {"qq.exe", nullptr}},
    {1053, L"MSN Messenger", {"msmsgs.exe", nullptr}},
    {1055, L"Skype(语音聊天)", {"skype.exe", nullptr}},
    {1058, L"AOL Instant Messenger", {"aim.exe", nullptr}},
    {1059, L"新浪UC", {"sinauc.exe", nullptr}},
    {1057, L"Google Talk", {"googletalk.exe", nullptr}},
    {1070, L"微信(WeChat)", {"wechat.exe", "weixin.exe"}},
    {1071, L"钉钉(DingTalk)", {"dingtalk.exe", nullptr}},
    {1072, L"Discord", {"discord.exe", nullptr}},
    {1073, L"Telegram", {"telegram.exe", nullptr}},
    {1074, L"WhatsApp", {"whatsapp.exe", nullptr}},
};

namespace {

// GBK bytes of a wide value for a line; the success flag of GbkFromWide is not consulted, so the
// result is whatever it leaves in bytes.
std::string Gbk(const std::wstring& text) {
  std::string bytes;
  GbkFromWide(text, &bytes);
  return bytes;
}

// Lines "prefix key value" into t.
class LineWriter {
 public:
  // t is not owned and must outlive the writer; the prefix is held by value.
  LineWriter(std::string* t, std::string prefix) : t_(t), prefix_(std::move(prefix)) {}
  // A line is prefix, key, value and CR LF, e.g. "Profile 2 " + "Enable adult filter:" + "1", so
  // each key carries its own colon.
  void operator()(const char* key, const std::string& value) const {
    *t_ += prefix_;
    *t_ += key;
    *t_ += value;
    *t_ += "\r\n";
  }
  void flag(const char* key, bool b) const { (*this)(key, b ? "1" : "0"); }

 private:
  std::string* t_;
  std::string prefix_;
};

// The rule lines before the install date, in the order older builds wrote them.
void FirstRuleLines(const LineWriter& line, const ProfileRules& r) {
  line.flag(kKeyEnableAdultFilter, r.adultFilter);
  line(kKeyAdultFilterDegree, std::to_string(r.adultDegree));
  line.flag(kKeyFlashFilter, r.flashFilter);
  line.flag(kKeyPopupFilter, r.popupFilter);
  line.flag(kKeyWebVideoFilter, r.videoFilter);
  line.flag(kKeyEnableProgramFilter, r.programFilter);
  line.flag(kKeyProgramFilterType, r.programAllowList);
  // The program-list line has an empty value and precedes one name line and one path line per
  // listed program.
  line(kKeyProgramList, "");
  for (const ProgramEntry& p : r.programs) {
    line(kKeyProgramName, p.name);
    line(kKeyProgramPath, p.path);
  }
  for (int i = 0; i < kChatToolCount; ++i) {
    if (!r.chatChecked[i]) continue;
    for (const char* exe : kChatTools[i].exeNames)
      if (exe) line(kKeyTalkLimitName, exe);
  }
  line.flag(kKeyEnableTimeLimit, r.timeLimit);
  for (int i = 0; i < kTimeKeyCount; ++i) {
    // 48 bytes hold three ints of any value with two colons, so snprintf never cuts the text; 7, 5
    // and 0 give "07:05:00".
    char hms[48];
    snprintf(hms, sizeof hms, "%02d:%02d:%02d", r.times[i].hour, r.times[i].minute, r.times[i].second);
    line(kTimeKeys[i], hms);
  }
}

// The rule lines after the computer's own, which older builds pass over.
void LaterRuleLines(const LineWriter& line, const ProfileRules& r) {
  for (const std::wstring& site : r.allowedSites) line(kKeyAllowedSite, Gbk(site));
  for (const std::wstring& site : r.blockedSites) line(kKeyBlockedSite, Gbk(site));
  // The budget's lines only once the parent has set something of it, so
  // that a file without them saves as it was.
  bool anyDay = false;
  // True when any day has a budget other than kNoBudget.
  for (int minutes : r.budget.minutes) anyDay = anyDay || minutes != kNoBudget;
  if (r.budget.enabled || anyDay || !r.budget.programs.empty()) {
    line.flag(kKeyEnableTimeBudget, r.budget.enabled);
    for (int d = 0; d < 7; ++d) line(kBudgetKeys[d], FormatBudgetMinutes(r.budget.minutes[d]));
    for (const ProgramBudget& p : r.budget.programs) line(kKeyProgramBudget, FormatProgramBudget(p));
  }
  // Only a true value is written; no line reads as off.
  if (r.recordSites) line.flag(kKeyRecordSites, true);
}

}  // namespace

// v is itself profile 1's ProfileRules, written with an empty prefix so its keys stand bare.
std::string BuildSettingsText(const SaveValues& v) {
  std::string t;
  const LineWriter line(&t, std::string());

  line(kKeyPassword, v.password);
  line.flag(kKeyEnableLog, v.logEnabled);
  line(kKeyLogSaveTime, Gbk(v.logSaveTime));
  FirstRuleLines(line, v);
  line(kKeyInstallDate, v.installDate);
  // After the lines a program of before knows, so that it reads them as ever.
  line(kKeyTimeZone, v.timeZone);
  LaterRuleLines(line, v);

  // The other profiles, their names, the default and the accounts: only
  // when there is more than a single unnamed profile to say.
  for (const ExtraProfile& p : v.otherProfiles) {
    // The prefix is "Profile n ", so these lines are read only by profile n and sit after every
    // older key.
    const LineWriter profileLine(&t, ProfileKeyPrefix(p.number));
    FirstRuleLines(profileLine, p.rules);
    LaterRuleLines(profileLine, p.rules);
  }
  // ProfileKeyPrefix(1) is empty, so profile 1's name line is spelled out as "Profile 1 name:"
  // rather than a bare "name:".
  if (!v.firstProfileName.empty()) line((std::string(kProfileLinePrefix) + "1 " + kKeyProfileName).c_str(), Gbk(v.firstProfileName));
  for (const ExtraProfile& p : v.otherProfiles)
    line((ProfileKeyPrefix(p.number) + kKeyProfileName).c_str(), Gbk(p.name));
  // The default is written when it is not 1 or when any other profile or account line exists.
  if (v.defaultProfile != 1 || !v.otherProfiles.empty() || !v.accounts.empty())
    line(kKeyDefaultProfile, std::to_string(v.defaultProfile));
  // E.g. "Account:S-1-5-21-...=2"; profile 0 marks the account as not filtered.
  for (const AccountAssignment& a : v.accounts) line(kKeyAccount, a.sid + "=" + std::to_string(a.profile));
  t += GrantLines(v.grants);
  return t;
}

std::vector<ProgramEntry> ResolveCheckedPrograms(const std::vector<std::wstring>& checkedNames,
                                                 const CNameTable& installed) {
  std::vector<ProgramEntry> out;
  for (const std::wstring& shown : checkedNames) {
    std::string full;
    if (!GbkFromWide(shown, &full)) continue;  // never in the table
    // Cut to kValueSize - 1 bytes, the longest value a line can hold, before the table lookup.
    const std::string name = full.substr(0, kValueSize - 1);
    void* path = nullptr;
    if (!installed.Lookup(name.c_str(), &path)) continue;
    // A table entry with a null path is stored with an empty path.
    out.push_back({name, path ? static_cast<const char*>(path) : ""});
  }
  return out;
}

void FormatTimeText(const struct tm& t, char buf[kTimeTextSize]) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // An out-of-range weekday or month falls back to index 0 (Sun, Jan) instead of reading past the
  // tables.
  const int wday = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
  const int mon = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  // snprintf stops at kTimeTextSize; a field wider than usual cuts the text short, dropping the
  // trailing LF.
  snprintf(buf, kTimeTextSize, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[wday], kMonths[mon],
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
}

void GetLocalTimeText(char buf[kTimeTextSize]) {
  time_t now = time(nullptr);
  struct tm local = {};
  const struct tm* p = localtime(&now);
  // When localtime fails, the zeroed struct is formatted instead, as a Sunday in January with day
  // 00.
  if (p) local = *p;
  FormatTimeText(local, buf);
}
