/*
 * Builds what a filter engine is loaded with: the settings text, a default or parsed local time,
 * an environment describing a fixed Windows host, and an optional list image. LoadEngine runs the
 * whole path in order: LoadSettingsUtf8 takes the default text or a file's bytes and turns them
 * into UTF-8, ListFolderEnvironment checks the list folder and picks the image, and the image is
 * read and checked before the engine gets it. SettingsFromBytes tries the stored form first and
 * falls back to plain text only when unsealing fails.
 */
#include "mgfilter/settingsload.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "filter/blocklog.h"
#include "filter/filterlists.h"
#include "mgfilter/gbktext.h"
#include "settings/settingstext.h"

#ifndef MGFILTER_LISTS_DIR
#define MGFILTER_LISTS_DIR "src/filter/lists"
#endif

namespace mgfilter {

const char kDefaultProgram[] = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";

// Only the first occurrence of the key followed by "0\r\n" is flipped to 1. If the default text
// holds the key with any other value, or not at all, it comes back unchanged.
std::string DefaultSettingsText() {
  std::string text = BuildDefaultSettingsText();
  const std::string off = std::string(kKeyEnableAdultFilter) + "0\r\n";
  const size_t at = text.find(off);
  if (at != std::string::npos) text.replace(at, off.size(), std::string(kKeyEnableAdultFilter) + "1\r\n");
  return text;
}

namespace {

// Plain settings text: no NUL or other control byte but tab and line
// ends, and a "Key:value" line. The stored form's scrambling turns most
// letters into control bytes, so the two are not mistaken for each other.
bool LooksPlain(const std::string& bytes) {
  // Every byte is checked. An empty input has no ':' and so never looks plain.
  for (unsigned char c : bytes)
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
  return bytes.find(':') != std::string::npos;
}

// For example, "A:1\nB:2" becomes "A:1\r\nB:2\r\n". An LF already preceded by CR is left alone,
// and a leading byte order mark is dropped.
std::string WithCrLf(const std::string& bytes) {
  size_t start = 0;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // a byte order mark some editors write
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 2);
  for (size_t i = start; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += bytes[i];
  }
  // A last line without its line end is taken whole, as if it had one.
  if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? "\n" : "\r\n";
  return out;
}

}  // namespace

// The stored form is tried first, so bytes that unseal cleanly are never read as plain text.
bool SettingsFromBytes(const std::string& bytes, std::string* text, std::string* error) {
  if (bytes.empty()) {
    *error = "is empty";
    return false;
  }
  if (bytes.size() > kSettingsCapacity) {
    *error = "is larger than a settings file can be (" + std::to_string(kSettingsCapacity) + " bytes)";
    return false;
  }
  // The buffer is zero-filled, so the text taken from it below ends at the first NUL byte.
  std::vector<char> out(kSettingsCapacity + 1, '\0');
  const UnsealResult sealed = UnsealSettingsBytes(bytes.data(), bytes.size(), out.data(), out.size());
  if (sealed == UnsealResult::kOk) {
    *text = out.data();
    return true;
  }
  if (LooksPlain(bytes)) {
    *text = WithCrLf(bytes);
    return true;
  }
  *error = sealed == UnsealResult::kTooShort ? "is too short to be a settings file"
                                             : "is damaged: neither plain settings text nor a stored "
                                               "settings file whose checksum matches";
  return false;
}

bool LoadSettingsFile(const std::string& path, std::string* text, std::string* error) {
  std::string bytes;
  // The limit is one byte past kSettingsCapacity, the largest size SettingsFromBytes accepts.
  if (!qv::ReadWholeFile(path, kSettingsCapacity + 1, &bytes)) {
    *error = std::string("cannot be read: ") + strerror(errno);
    return false;
  }
  return SettingsFromBytes(bytes, text, error);
}

qv::LocalTime DefaultTime() {
  qv::LocalTime t;
  t.year = 2026, t.month = 1, t.day = 7;
  t.weekday = 3;
  t.hour = 12;
  return t;
}

namespace {

// Reads exactly count decimal digits with no sign, so "2026" gives 2026 and "20a6" fails. *value
// is written only on success.
bool Digits(const std::string& s, size_t at, size_t count, int* value) {
  if (at + count > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years divisible by 100 are leap only when also divisible by 400: 1900 is not, 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month must be in 1..12, or kDays is read out of range.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool ParseLocalTime(const std::string& s, qv::LocalTime* out) {
  qv::LocalTime t;
  // Only the fixed 19-character form is accepted, with a space or 'T' between the date and the
  // time.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' ||
      s[16] != ':')
    return false;
  if (!Digits(s, 0, 4, &t.year) || !Digits(s, 5, 2, &t.month) || !Digits(s, 8, 2, &t.day) ||
      !Digits(s, 11, 2, &t.hour) || !Digits(s, 14, 2, &t.minute) || !Digits(s, 17, 2, &t.second))
    return false;
  // The month is checked to be 1..12 before DaysInMonth is called, and || stops at the first
  // failure, so the table lookup stays in range.
  if (t.year < 1601 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 59)
    return false;
  // 1970-01-01 was a Thursday.
  const long days = qv::BlockLog::DaysFromCivil(t.year, t.month, t.day);
  // Adding 7 keeps negative remainders in range. For days == 0 the result is 4, and for days == -1
  // it is (-1 + 7 + 4) % 7 = 3, so 0 counts as Sunday.
  t.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
  *out = t;
  return true;
}

// The build can override MGFILTER_LISTS_DIR; otherwise the relative path above is used.
std::string DefaultListFolder() { return MGFILTER_LISTS_DIR; }

#ifndef MGFILTER_IMAGE
#define MGFILTER_IMAGE "build/lists/lists.img"
#endif
std::string DefaultImageFile() { return MGFILTER_IMAGE; }

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// %VAR% as a 64-bit process of user "User" sees them; others stay as they are.
std::string Expand(const std::string& text) {
  // Names match case-insensitively, so "%ProgramFiles%\x" gives "C:\Program Files\x". An unknown
  // name copies only its opening '%', so its closing '%' can start the next name: "50%%windir%"
  // gives "50%C:\Windows".
  static const std::pair<const char*, const char*> kVars[] = {
      {"programfiles", "C:\\Program Files"},
      {"programw6432", "C:\\Program Files"},
      {"programfiles(x86)", "C:\\Program Files (x86)"},
      {"commonprogramfiles", "C:\\Program Files\\Common Files"},
      {"commonprogramw6432", "C:\\Program Files\\Common Files"},
      {"commonprogramfiles(x86)", "C:\\Program Files (x86)\\Common Files"},
      {"systemroot", "C:\\Windows"},
      {"windir", "C:\\Windows"},
      {"systemdrive", "C:"},
      {"programdata", "C:\\ProgramData"},
      {"allusersprofile", "C:\\ProgramData"},
      {"userprofile", "C:\\Users\\User"},
      {"appdata", "C:\\Users\\User\\AppData\\Roaming"},
      {"localappdata", "C:\\Users\\User\\AppData\\Local"},
      {"public", "C:\\Users\\Public"},
  };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // A '%' with no later '%' is copied as it stands.
    const size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    bool done = false;
    if (close != std::string::npos) {
      const std::string name = Lower(text.substr(i + 1, close - i - 1));
      for (const auto& v : kVars)
        if (name == v.first) {
          out += v.second;
          i = close + 1;
          done = true;
          break;
        }
    }
    if (!done) out += text[i++];
  }
  return out;
}

}  // namespace

qv::Environment ToolEnvironment(const std::string& listFolder) {
  qv::Environment env;
  env.expand = Expand;
  env.windowsDirectory = "C:\\Windows";
  env.controlProgram = "C:\\Program Files\\Halvenor\\Mossgrave.exe";
  // The lists join a folder and a file name with '\' unless the folder ends
  // in a separator already: natively it has to end in '/'.
  env.listDirectory = listFolder;
  // The slash is added only when the folder is non-empty and lacks one; an empty folder stays
  // empty.
  if (!listFolder.empty() && listFolder.back() != '/') env.listDirectory += '/';
  return env;
}

bool LoadSettingsUtf8(const std::string& settingsFile, std::string* utf8, std::string* error) {
  // A given file's text replaces this default; an empty settingsFile keeps it.
  std::string text = DefaultSettingsText();
  if (!settingsFile.empty()) {
    std::string what;
    if (!LoadSettingsFile(settingsFile, &text, &what)) {
      *error = settingsFile + ": " + what;
      return false;
    }
  }
  // Stored in GBK, compared in UTF-8 with the program's path.
  if (!GbkToUtf8(text, utf8)) {
    *error = settingsFile + ": the settings are no GBK text";
    return false;
  }
  return true;
}

bool ListFolderEnvironment(const std::string& listFolder, const std::string& imageFile, qv::Environment* env,
                           std::string* image, std::string* error) {
  // A folder given wrong would quietly leave its lists out.
  DIR* folder = opendir(listFolder.c_str());
  if (!folder) {
    *error = listFolder + ": is no list folder that can be read: " + strerror(errno);
    return false;
  }
  closedir(folder);
  *env = ToolEnvironment(listFolder);
  *image = imageFile;
  // An explicit imageFile, including "none", is used as given. Otherwise the folder's own image is
  // used if it exists, else the build's default.
  if (image->empty()) {
    *image = env->listDirectory + qv::kListImageFile;
    // F_OK tests only that the file exists, not that it can be read; a read failure surfaces later
    // in LoadEngine.
    if (access(image->c_str(), F_OK) != 0) *image = DefaultImageFile();
  }
  return true;
}

bool LoadEngine(const std::string& settingsFile, const std::string& listFolder, const std::string& imageFile,
                qv::Engine* engine, std::string* error) {
  std::string utf8;
  if (!LoadSettingsUtf8(settingsFile, &utf8, error)) return false;
  qv::Environment env;
  std::string image;
  if (!ListFolderEnvironment(listFolder, imageFile, &env, &image, error)) return false;
  if (image != "none") {
    // A damaged image would quietly leave the product's lists out.
    std::string bytes, why;
    // Images larger than 256 MiB are not read whole.
    if (!qv::ReadWholeFile(image, 256u << 20, &bytes)) {
      *error = image + ": is no list image that can be read: " + strerror(errno);
      return false;
    }
    // The bytes are moved into shared ownership so that env, and through it the engine, can keep
    // them alive.
    auto shared = std::make_shared<qv::OwnedImageBytes>(std::move(bytes));
    qv::ListImage check;
    // check only validates the image and is then discarded; the engine gets the shared bytes, not
    // this object.
    if (!check.Open(shared->data(), shared->size(), &why)) {
      *error = image + ": list image refused: " + why;
      return false;
    }
    env.listImage = shared;
  }
  // The engine is handed UTF-8 text; no result from Load is checked.
  engine->Load(utf8.c_str(), env);
  return true;
}

}  // namespace mgfilter
