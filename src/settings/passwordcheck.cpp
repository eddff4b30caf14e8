#include "settings/passwordcheck.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/gbktext.h"
#include "settings/passwordkey.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"

namespace {
// The text of path (verified, never restoring anything) with its password
// replaced by value.
bool ReplacedText(const wchar_t* path, const std::string& value, std::string* out) {
  std::vector<char> text(kSettingsCapacity, '\0');
  return ReadSettingsFileOnly(path, text.data(), text.size()) &&
         ReplacePasswordInText(text.data(), value.c_str(), out);
}

// Both files get the hash of a plain password that has just passed. The
// backup keeps its own other lines; one that cannot be read gets the main
// file's text.
void ConvertStoredPassword(const char* password) {
  std::string value, mainText, backupText;
  wchar_t mainPath[kPathSize] = {}, backupPath[kPathSize] = {};
  if (!MakePasswordValue(password, strlen(password), &value) || !GetMainSettingsPath(mainPath) ||
      !GetBackupSettingsPath(backupPath) || !ReplacedText(mainPath, value, &mainText))
    return;
  if (!WriteSettingsFile(mainPath, mainText.c_str())) return;
  if (!ReplacedText(backupPath, value, &backupText)) backupText = mainText;
  WriteSettingsFile(backupPath, backupText.c_str());
}
}  // namespace

namespace {
// The entry's GBK copy is wiped when the check ends, whatever its answer.
struct WipedText {
  std::string text;
  ~WipedText() {
    if (!text.empty()) SecureZeroMemory(&text[0], text.size());
  }
};
}  // namespace

bool CheckPassword(const wchar_t* typed) {
  WipedText copy;
  std::string& gbk = copy.text;
  if (!GbkFromWide(typed, &gbk)) return false;
  const char* entry = gbk.c_str();
  char stored[kValueSize] = {};
  if (!GetPassword(stored)) return strcmp(entry, kFactoryPassword) == 0;
  switch (MatchStoredPassword(entry, stored)) {
    case PasswordMatch::kHash:
      return true;
    case PasswordMatch::kPlain:
      ConvertStoredPassword(entry);
      return true;
    case PasswordMatch::kNo:
      break;
  }
  return false;
}

bool CheckOldPassword(const wchar_t* typed) {
  WipedText copy;
  std::string& gbk = copy.text;
  if (!GbkFromWide(typed, &gbk)) return false;
  const char* entry = gbk.c_str();
  char stored[kValueSize] = {};
  GetPassword(stored);  // none found: the stored password counts as empty
  return MatchStoredPassword(entry, stored) != PasswordMatch::kNo;
}
