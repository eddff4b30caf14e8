// Programs known by what they are: the probe program, whose version
// information calls it the chat program "QvChat.exe", copied under other
// names into a folder of its own and run there, is still that chat program
// and still the forbidden program it was copied from.
#include <gtest/gtest.h>

#include <string>

#include "probeutil.h"
#include "traffic.h"

using namespace qvtest;

namespace {

std::string Line(const std::string& s) { return s + "\r\n"; }

std::string BuiltProbe() { return ExeDirectory() + "\\qvprobe.exe"; }

// A folder of this run under the temporary folder, removed with its files.
class Folder {
 public:
  Folder() {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "qvidentity-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~Folder() {
    for (const std::string& f : files_) DeleteFileA(f.c_str());
    RemoveDirectoryA(path_.c_str());
  }
  // The built probe copied here under name.
  std::string Copy(const std::string& name) {
    const std::string to = path_ + "\\" + name;
    if (!CopyFileA(BuiltProbe().c_str(), to.c_str(), FALSE)) return std::string();
    files_.push_back(to);
    return to;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Paths of the build folder, in the tests' code page.
std::wstring Wide(const std::string& path) {
  wchar_t w[MAX_PATH * 2] = {};
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, w, MAX_PATH * 2);
  return n > 0 ? std::wstring(w) : std::wstring();
}

bool Logged(const std::string& program, const std::string& reason) {
  return !LoggedLinesWith("\t" + program + "\t" + reason + "\t").empty();
}

const std::string kLog = Line("Enable log:1");

std::string Forbidden(const std::string& path) {
  return SettingsWith(kLog + Line("Enable program filter:1") + Line("Program filter type:0") +
                      Line("program name:Listed") + Line("program path:" + path));
}

struct IdentityCase {
  const char* what;
  std::string settings;
  const char* copyAs;  // null: the built probe where it is
  int exit;
  const char* reason;  // when refused: the reason the log gives
};

TEST(ProgramIdentity, RenamedAndCopiedProgramsAreKnown) {
  ASSERT_NE(GetFileAttributesA(BuiltProbe().c_str()), INVALID_FILE_ATTRIBUTES) << BuiltProbe();
  Folder folder;
  Server server;
  const IdentityCase cases[] = {
      {"no rule: the probe connects", SettingsWith(kLog), "notes.exe", kProbeConnected, nullptr},
      {"chat, the build's file of another name", SettingsWith(kLog + Line("Talk limit name:qvchat.exe")), nullptr,
       kProbeRefused, "chat"},
      {"chat, copied and renamed", SettingsWith(kLog + Line("Talk limit name:qvchat.exe")), "notes.exe",
       kProbeRefused, "chat"},
      {"another chat ticked", SettingsWith(kLog + Line("Talk limit name:qq.exe")), "notes.exe", kProbeConnected,
       nullptr},
      {"forbidden program, copied and renamed", Forbidden(BuiltProbe()), "homework.exe", kProbeRefused, "program"},
      // The test program has no version information: only its own path is forbidden.
      {"forbidden program without version information", Forbidden(ExeDirectory() + "\\quorvane_tests.exe"),
       "homework.exe", kProbeConnected, nullptr},
      // A copy of an allowed program is no allowed program.
      {"allow list", SettingsWith(kLog + Line("Enable program filter:1") + Line("Program filter type:1") +
                                  Line("program name:Listed") + Line("program path:" + BuiltProbe())),
       "homework.exe", kProbeRefused, "program"},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.what);
    UseSettings(c.settings);
    const std::string exe = c.copyAs ? folder.Copy(c.copyAs) : BuiltProbe();
    ASSERT_FALSE(exe.empty());
    const long before = server.Connections();
    EXPECT_EQ(RunProbe(Wide(exe), server.port()), c.exit);
    if (c.exit == kProbeRefused) {
      EXPECT_EQ(server.Connections(), before);
      EXPECT_TRUE(Logged(exe, c.reason)) << exe << " not logged as " << c.reason;
    }
  }
}

}  // namespace
