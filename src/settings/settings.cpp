/*
 * Read accessors over the main settings file, plus start-up creation of the file and the program's
 * own paths. Each accessor reads and verifies the whole file into a fresh zero-filled buffer
 * through ReadMainText, then looks up one key, so nothing is cached and a failed read yields
 * false, 0 or an empty list. SetPassword is the only function here that writes settings: it reads
 * the main text, swaps in the hashed password line and writes the main file back, leaving the
 * backup as it was. EnsureSettingsFile runs at start-up, before the accessors find a file to read.
 */
#include "settings/settings.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "framework/msgbox.h"
#include "settings/gbktext.h"
#include "settings/globals.h"
#include "settings/passwordkey.h"
#include "settings/profilerules.h"

namespace {
// The verified main text in a zero-filled buffer, or false.
bool ReadMainText(std::vector<char>& text) {
  // The buffer is kSettingsCapacity bytes and zero-filled, so the text that ReadSettingsFile
  // leaves is NUL-terminated; a damaged file is restored from the backup inside that call.
  wchar_t path[kPathSize] = {};
  if (!GetMainSettingsPath(path)) return false;
  text.assign(kSettingsCapacity, '\0');
  return ReadSettingsFile(path, text.data(), text.size());
}

bool ReadValue(const char* key, char value[kValueSize]) {
  std::vector<char> text;
  return ReadMainText(text) && FindSettingsValue(text.data(), key, value, kValueSize);
}

bool ReadFlag(const char* key) {
  char value[kValueSize] = {};
  return ReadValue(key, value) && ReadFlagValue(value);
}
}  // namespace

// Reading into a local buffer first means a failure never touches the caller's buffer.
bool GetPassword(char password[kValueSize]) {
  char value[kValueSize] = {};
  if (!ReadValue(kKeyPassword, value)) return false;
  memcpy(password, value, kValueSize);
  return true;
}

void GetPasswordForSave(char password[kValueSize]) {
  if (!GetPassword(password)) strcpy(password, kFactoryPassword);
}

bool SetPassword(const wchar_t* typed) {
  // The password is kept as the hash of its GBK bytes, as ever, so that it
  // opens the program whatever the system's code page.
  std::string gbk;
  // A password GBK cannot hold fails here, before the file is opened.
  if (!GbkFromWide(typed, &gbk)) return false;
  const char* newPassword = gbk.c_str();
  // The same limits as for the plain value it used to be.
  if (strpbrk(newPassword, "\r\n") || strlen(newPassword) > kValueSize - 1) return false;
  std::vector<char> text;
  std::string value, updated;
  wchar_t path[kPathSize] = {};
  // Each step must succeed in turn: read the text, hash the password, substitute the line, get the
  // path. Any failure returns false with nothing written.
  if (!ReadMainText(text) || !MakePasswordValue(newPassword, strlen(newPassword), &value) ||
      !ReplacePasswordInText(text.data(), value.c_str(), &updated) || !GetMainSettingsPath(path))
    return false;
  return WriteSettingsFile(path, updated.c_str());
}

bool ReadMainSettingsText(std::string* text) {
  std::vector<char> buf;
  if (!ReadMainText(buf)) return false;
  // assign stops at the first NUL, which the zero fill guarantees after the text.
  text->assign(buf.data());
  return true;
}

ProfileRules LoadStoredProfileRules(int n) {
  std::string text;
  // An unreadable file gives a default-constructed ProfileRules, i.e. no rule set.
  if (!ReadMainSettingsText(&text)) return ProfileRules();
  return ReadProfileRules(text.c_str(), n);
}

bool IsLogEnabled() { return ReadFlag(kKeyEnableLog); }

int GetLogSaveDays() {
  char value[kValueSize] = {};
  // The leading number of the stored combo-box text; 0 when the key is missing.
  return ReadValue(kKeyLogSaveTime, value) ? ParseLeadingInt(value) : 0;
}

bool IsAdultFilterEnabled() { return ReadFlag(kKeyEnableAdultFilter); }

int GetAdultFilterDegree() {
  char value[kValueSize] = {};
  return ReadValue(kKeyAdultFilterDegree, value) ? ReadDigitValue(value) : 0;
}

bool IsFlashFilterEnabled() { return ReadFlag(kKeyFlashFilter); }
bool IsPopupFilterEnabled() { return ReadFlag(kKeyPopupFilter); }
bool IsWebVideoFilterEnabled() { return ReadFlag(kKeyWebVideoFilter); }
bool IsProgramFilterEnabled() { return ReadFlag(kKeyEnableProgramFilter); }
bool IsProgramAllowList() { return ReadFlag(kKeyProgramFilterType); }
bool IsTimeLimitEnabled() { return ReadFlag(kKeyEnableTimeLimit); }

bool GetDayTime(const char* key, int& hour, int& minute, int& second) {
  // Zeroed first, so the three numbers are 0 even when false is returned.
  hour = minute = second = 0;
  char value[kValueSize] = {};
  if (!ReadValue(key, value)) return false;
  ReadTimeValue(value, hour, minute, second);
  return true;
}

bool IsTalkToolLimited(const char* exeName) {
  std::vector<char> text;
  if (!ReadMainText(text)) return false;
  // A plain case-sensitive substring search over the whole text for the key followed at once by
  // exeName.
  const std::string needle = std::string(kKeyTalkLimitName) + exeName;
  return strstr(text.data(), needle.c_str()) != nullptr;
}

namespace {
std::vector<std::wstring> ReadLineValues(const char* key) {
  std::vector<char> text;
  std::vector<std::wstring> values;
  if (!ReadMainText(text)) return values;
  // Values in file order, each converted from GBK to wide.
  for (const std::string& value : FindLineValues(text.data(), key)) values.push_back(WideFromGbk(value));
  return values;
}
}  // namespace

std::vector<std::wstring> GetAllowedSites() { return ReadLineValues(kKeyAllowedSite); }
std::vector<std::wstring> GetBlockedSites() { return ReadLineValues(kKeyBlockedSite); }

void LoadListedProgramNames() {
  std::vector<char> text;
  if (!ReadMainText(text)) return;
  const char* base = text.data();
  const size_t keyLen = strlen(kKeyProgramName);
  for (const char* from = base;;) {
    const char* at = strstr(from, kKeyProgramName);
    if (!at || at == from) return;
    // A name with no CR LF after it ends the walk.
    const char* end = strstr(at, "\r\n");
    if (!end) return;
    const char* start = at + keyLen;
    size_t len = static_cast<size_t>(end - start);
    // Cut to 255 bytes, as a value is.
    if (len > kValueSize - 1) len = kValueSize - 1;
    const std::string name(start, len);
    g_chosenPrograms.Insert(name.c_str(), nullptr);  // a name already there stays once
    // The next search starts at this line's CR LF.
    from = end;
  }
}

void EnsureSettingsFile() {
  wchar_t mainPath[kPathSize] = {}, backupPath[kPathSize] = {};
  if (!GetMainSettingsPath(mainPath) || !GetBackupSettingsPath(backupPath)) return;
  // An existing main file is left alone, sound or not.
  if (FileExists(mainPath)) return;
  if (FileExists(backupPath)) {
    // The copy fails rather than overwrite a main file that appeared meanwhile; its result is not
    // checked.
    CopyFileW(backupPath, mainPath, TRUE);
    return;
  }
  const std::string text = BuildDefaultSettingsText();
  // Main first, then backup, then the message with the initial password.
  WriteSettingsFile(mainPath, text.c_str());
  WriteSettingsFile(backupPath, text.c_str());
  AppMessageBox(L"初始密码是480273", MB_OK);
}

bool GetProgramDirectory(wchar_t dir[kPathSize]) {
  wchar_t module[kPathSize] = {};
  DWORD n = GetModuleFileNameW(nullptr, module, kPathSize);
  // GetModuleFileNameW returns kPathSize when it cuts the path, so n >= kPathSize means a
  // truncated name.
  if (n == 0 || n >= kPathSize) return false;  // none, or cut short
  const wchar_t* slash = wcsrchr(module, L'\\');
  if (!slash) return false;
  // Keeps the backslash: "C:\App\x.exe" gives len 7 and dir "C:\App\".
  const size_t len = static_cast<size_t>(slash - module) + 1;
  wmemcpy(dir, module, len);
  dir[len] = L'\0';
  return true;
}

bool GetProgramDirectory(char dir[kPathSize]) {
  wchar_t wide[kPathSize] = {};
  if (!GetProgramDirectory(wide)) return false;
  char narrow[kPathSize] = {};
  BOOL lost = FALSE;
  // n counts the NUL, so the memcpy copies the terminator; lost is set when a character has no
  // form in the code page.
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, kPathSize, nullptr, &lost);
  if (n <= 0 || lost) return false;
  memcpy(dir, narrow, static_cast<size_t>(n));
  return true;
}

bool GetUninstallerPath(wchar_t path[kPathSize]) {
  static const wchar_t kUninstaller[] = L"unins000.exe";
  wchar_t dir[kPathSize] = {};
  // The element count is 13 (12 characters and the NUL), so dir may be at most kPathSize - 13
  // characters.
  if (!GetProgramDirectory(dir) || wcslen(dir) + sizeof kUninstaller / sizeof kUninstaller[0] > kPathSize) return false;
  wcscpy(path, dir);
  wcscat(path, kUninstaller);
  return true;
}
