#include "settings/savetext.h"

#include <cstdio>
#include <ctime>

#include "settings/gbktext.h"
#include "settings/nametable.h"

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

std::string BuildSettingsText(const SaveValues& v) {
  std::string t;
  auto line = [&t](const char* key, const std::string& value) {
    t += key;
    t += value;
    t += "\r\n";
  };
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  auto gbk = [](const std::wstring& text) {
    std::string bytes;
    GbkFromWide(text, &bytes);
    return bytes;
  };

  line(kKeyPassword, v.password);
  line(kKeyEnableLog, flag(v.logEnabled));
  line(kKeyLogSaveTime, gbk(v.logSaveTime));
  line(kKeyEnableAdultFilter, flag(v.adultFilter));
  line(kKeyAdultFilterDegree, std::to_string(v.adultDegree));
  line(kKeyFlashFilter, flag(v.flashFilter));
  line(kKeyPopupFilter, flag(v.popupFilter));
  line(kKeyWebVideoFilter, flag(v.videoFilter));
  line(kKeyEnableProgramFilter, flag(v.programFilter));
  line(kKeyProgramFilterType, flag(v.programAllowList));
  line(kKeyProgramList, "");
  for (const ProgramEntry& p : v.programs) {
    line(kKeyProgramName, p.name);
    line(kKeyProgramPath, p.path);
  }
  for (int i = 0; i < kChatToolCount; ++i) {
    if (!v.chatChecked[i]) continue;
    for (const char* exe : kChatTools[i].exeNames)
      if (exe) line(kKeyTalkLimitName, exe);
  }
  line(kKeyEnableTimeLimit, flag(v.timeLimit));
  for (int i = 0; i < kTimeKeyCount; ++i) {
    char hms[48];
    snprintf(hms, sizeof hms, "%02d:%02d:%02d", v.times[i].hour, v.times[i].minute,
             v.times[i].second);
    line(kTimeKeys[i], hms);
  }
  line(kKeyInstallDate, v.installDate);
  // After the lines a program of before knows, so that it reads them as ever.
  line(kKeyTimeZone, v.timeZone);
  for (const std::wstring& site : v.allowedSites) line(kKeyAllowedSite, gbk(site));
  for (const std::wstring& site : v.blockedSites) line(kKeyBlockedSite, gbk(site));
  return t;
}

std::vector<ProgramEntry> ResolveCheckedPrograms(const std::vector<std::wstring>& checkedNames,
                                                 const CNameTable& installed) {
  std::vector<ProgramEntry> out;
  for (const std::wstring& shown : checkedNames) {
    std::string full;
    if (!GbkFromWide(shown, &full)) continue;  // never in the table
    const std::string name = full.substr(0, kValueSize - 1);
    void* path = nullptr;
    if (!installed.Lookup(name.c_str(), &path)) continue;
    out.push_back({name, path ? static_cast<const char*>(path) : ""});
  }
  return out;
}

void FormatTimeText(const struct tm& t, char buf[kTimeTextSize]) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int wday = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
  const int mon = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  snprintf(buf, kTimeTextSize, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[wday], kMonths[mon],
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
}

void GetLocalTimeText(char buf[kTimeTextSize]) {
  time_t now = time(nullptr);
  struct tm local = {};
  const struct tm* p = localtime(&now);
  if (p) local = *p;
  FormatTimeText(local, buf);
}
