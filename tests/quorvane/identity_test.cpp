// Programs known by what they are: the probe program, whose version
// information calls it the chat program "QvChat.exe", copied under other
// names into a folder of its own and run there, is still that chat program
// and still the forbidden program it was copied from.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

// The probe's exit code (ProbeExit), or -1 when it could not be run.
int RunProbe(const std::string& exe, unsigned short port) {
  SetEnvironmentVariableA("QV_LIBRARY_DIR", ExeDirectory().c_str());
  std::string command = "\"" + exe + "\" " + std::to_string(port);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA("QV_LIBRARY_DIR", nullptr);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::string TodaysLog() {
  char base[MAX_PATH] = {};
  GetEnvironmentVariableA("ProgramData", base, MAX_PATH);
  SYSTEMTIME t;
  GetLocalTime(&t);
  char name[64];
  snprintf(name, sizeof name, "\\Mossgrave\\log\\mossgrave-%04d%02d%02d.log", t.wYear, t.wMonth, t.wDay);
  return std::string(base) + name;
}

bool Logged(const std::string& program, const std::string& reason) {
  std::ifstream in(TodaysLog(), std::ios::binary);
  const std::string part = "\t" + program + "\t" + reason + "\t";
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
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
    EXPECT_EQ(RunProbe(exe, server.port()), c.exit);
    if (c.exit == kProbeRefused) {
      EXPECT_EQ(server.Connections(), before);
      EXPECT_TRUE(Logged(exe, c.reason)) << exe << " not logged as " << c.reason << " in " << TodaysLog();
    }
  }
}

}  // namespace
