// Programs in folders named in Chinese and in Korean: the library takes the
// host's path in Unicode and the settings' GBK paths in Unicode too, whatever
// the system's code page. The probe program is copied there and run. Its
// blocks go to the block log in UTF-8, or in GBK when the day's file was
// begun without the byte-order mark by an older build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probeutil.h"
#include "traffic.h"

using namespace qvtest;

namespace {

std::string Line(const std::string& s) { return s + "\r\n"; }

std::string Encode(const std::wstring& w, UINT codePage) {
  const int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}
std::string Gbk(const std::wstring& w) { return Encode(w, 936); }
std::string Utf8(const std::wstring& w) { return Encode(w, CP_UTF8); }

// A folder of this run under the temporary folder, with folders named in
// Chinese and Korean in it, removed with the probe's copies.
class Folders {
 public:
  Folders() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"qvunicode-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root_.c_str(), nullptr);
  }
  ~Folders() {
    for (const std::wstring& f : files_) DeleteFileW(f.c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(it->c_str());
    RemoveDirectoryW(root_.c_str());
  }
  // The built probe copied to folder\name; empty when it cannot be.
  std::wstring Copy(const std::wstring& folder, const std::wstring& name) {
    const std::wstring dir = root_ + L"\\" + folder;
    if (CreateDirectoryW(dir.c_str(), nullptr)) folders_.push_back(dir);
    const std::wstring to = dir + L"\\" + name;
    const std::wstring from = std::wstring(ExeDirectoryW()) + L"\\qvprobe.exe";
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return std::wstring();
    files_.push_back(to);
    return to;
  }
  const std::wstring& root() const { return root_; }

 private:
  static std::wstring ExeDirectoryW() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L'\\'));
  }
  std::wstring root_;
  std::vector<std::wstring> folders_, files_;
};

bool WriteAll(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(f);
  return ok;
}

const std::string kBom = "\xEF\xBB\xBF";

// 游戏 (a game), 게임 (a game in Korean, which GBK cannot hold), 聊天 (chat).
const std::wstring kChinese = L"\u6E38\u620F", kKorean = L"\uAC8C\uC784", kChat = L"\u804A\u5929";

struct UnicodeCase {
  const char* what;
  bool allowList;  // the program list allows the Chinese folder's homework.exe; else the chat rule
  std::wstring folder, name;
  int exit;
  const char* reason;  // when refused
};

TEST(UnicodePaths, MatchedAndLoggedInUnicodeOnBothSides) {
  Folders folders;
  Server server;
  // The settings hold GBK, as the control program stores them.
  const std::wstring allowed = folders.root() + L"\\" + kChinese + L"\\homework.exe";
  const std::string allowList = SettingsWith(Line("Enable log:1") + Line("Enable program filter:1") +
                                             Line("Program filter type:1") + Line("program name:" + Gbk(kChinese)) +
                                             Line("program path:" + Gbk(allowed)));
  const std::string chat = SettingsWith(Line("Enable log:1") + Line("Talk limit name:" + Gbk(kChat) + ".exe"));
  const UnicodeCase cases[] = {
      {"the allowed program in its Chinese folder", true, kChinese, L"homework.exe", kProbeConnected, nullptr},
      {"the same name in a Korean folder is another program", true, kKorean, L"homework.exe", kProbeRefused,
       "program"},
      {"a chat program named in Chinese, in a Korean folder", false, kKorean, kChat + L".exe", kProbeRefused, "chat"},
      {"a Korean name is no Chinese chat name", false, kChinese, kKorean + L".exe", kProbeConnected, nullptr},
  };
  // First a day's file begun by an older build (GBK, no mark), then one
  // this build begins.
  for (const bool olderFile : {true, false}) {
    SCOPED_TRACE(olderFile ? "an older build's file" : "a new file");
    const std::wstring log = TodaysLog();
    DeleteFileW(log.c_str());
    if (olderFile) {
      ASSERT_TRUE(WriteAll(log, "2026-01-01 00:00:00\tC:\\" + Gbk(kChinese) + "\\a.exe\ttime\tx.example\r\n"));
    }
    for (const UnicodeCase& c : cases) {
      SCOPED_TRACE(c.what);
      UseSettings(c.allowList ? allowList : chat);
      const std::wstring exe = folders.Copy(c.folder, c.name);
      ASSERT_FALSE(exe.empty());
      const long before = server.Connections();
      EXPECT_EQ(RunProbe(exe, server.port()), c.exit);
      if (c.exit != kProbeRefused) {
        // The server counts a connection on its own thread: settled before the next case counts.
        for (int i = 0; i < 100 && server.Connections() == before; ++i) Sleep(50);
        EXPECT_GT(server.Connections(), before);
        continue;
      }
      EXPECT_EQ(server.Connections(), before);
      const std::string bytes = ReadWholeFile(log);
      // In the file's own encoding: what GBK cannot hold is '?' there.
      const std::string path = olderFile ? Gbk(exe) : Utf8(exe);
      EXPECT_NE(bytes.find("\t" + path + "\t" + c.reason + "\t"), std::string::npos) << bytes;
      EXPECT_EQ(bytes.compare(0, kBom.size(), kBom) == 0, !olderFile);
      EXPECT_EQ(bytes.find(kBom, 1), std::string::npos) << "one mark, at the start";
    }
  }
  UseSettings("");
}

}  // namespace
