// The chat and program rules by the version information of a program's
// file, through a reader that answers from a table as the library's would
// from the files.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "filtertestutil.h"

using namespace qvtest;

namespace {

// What each file says it is; files not in the table have no version information.
const std::map<std::string, qv::ProgramIdentity>& Files() {
  static const std::map<std::string, qv::ProgramIdentity> files = {
      {"C:\\Program Files\\Tencent\\QQ\\Bin\\QQ.exe", {"QQ.exe", "QQ", "\xcc\xda\xd1\xb6QQ"}},
      {"D:\\kid\\notes.exe", {"QQ.exe", "QQ", "\xcc\xda\xd1\xb6QQ"}},                      // QQ renamed
      {"D:\\kid\\internal.exe", {"", "qq", ""}},                                              // the internal name alone
      {"D:\\kid\\bare.exe", {"QQ", "", ""}},                                                  // no ".exe"
      {"D:\\kid\\spaced.exe", {" qq.EXE ", "", ""}},
      {"D:\\kid\\music.exe", {"QQMusic.exe", "QQMusic", "QQ\xd2\xf4\xc0\xd6"}},              // another product
      {"D:\\kid\\lite.exe", {"ICQLite.exe", "ICQLite", "ICQ"}},
      {"C:\\Windows\\notes.exe", {"QQ.exe", "QQ", "\xcc\xda\xd1\xb6QQ"}},
      {"C:\\Games\\Space\\space.exe", {"Space.exe", "Space", "Space Game"}},
      {"D:\\kid\\homework.exe", {"space.EXE", "x", "SPACE GAME"}},                           // the game copied
      {"D:\\kid\\launcher.exe", {"Launcher.exe", "Launcher", "Space Game"}},                 // same product, other file
      {"D:\\kid\\other.exe", {"Space.exe", "Space", "Other Game"}},                          // same file name, other product
      {"C:\\Windows\\System32\\space.exe", {"Space.exe", "Space", "Space Game"}},
      {"C:\\Tools\\tool.exe", {"", "", "Tool"}},                                             // says too little
      {"D:\\kid\\tool.exe", {"", "", "Tool"}},
  };
  return files;
}

std::atomic<int> g_reads{0};

bool FakeIdentify(const std::string& path, qv::ProgramIdentity* out) {
  ++g_reads;
  const auto it = Files().find(path);
  if (it == Files().end()) return false;
  *out = it->second;
  return true;
}

void Load(qv::Engine* e, const std::string& settings) {
  qv::Environment env = TestEnvironment();
  env.identify = &FakeIdentify;
  e->SetLists(qv::FilterLists::Builtin());
  e->Load(settings.c_str(), env);
}

qv::Reason ReasonFor(const qv::Engine& e, const char* program) {
  const qv::Verdict v = e.Decide(At(1, 12, 0, 0, program));
  return v.block ? v.reason : qv::Reason::kNone;
}

struct Case {
  const char* program;
  qv::Reason reason;
};

TEST(ProgramIdentity, ChatProgramsWhereverAndHoweverNamed) {
  qv::Engine e;
  Load(&e, Settings({"Talk limit name:qq.exe", "Talk limit name:icq.exe", "Talk limit name:icqlite.exe"}));
  const Case cases[] = {
      {"C:\\Program Files\\Tencent\\QQ\\Bin\\QQ.exe", qv::Reason::kChat},
      {"D:\\kid\\notes.exe", qv::Reason::kChat},
      {"D:\\kid\\internal.exe", qv::Reason::kChat},
      {"D:\\kid\\bare.exe", qv::Reason::kChat},
      {"D:\\kid\\spaced.exe", qv::Reason::kChat},
      {"D:\\kid\\lite.exe", qv::Reason::kChat},
      {"C:\\Windows\\notes.exe", qv::Reason::kChat},  // as the chat rule by name, the Windows folder too
      {"D:\\kid\\music.exe", qv::Reason::kNone},
      {"D:\\kid\\homework.exe", qv::Reason::kNone},
      {"D:\\kid\\unknown.exe", qv::Reason::kNone},  // no version information: by name, as ever
      {"D:\\kid\\qq.exe", qv::Reason::kChat},
  };
  for (const Case& c : cases) EXPECT_EQ(ReasonFor(e, c.program), c.reason) << c.program;
}

std::string ProgramList(const char* type, std::initializer_list<const char*> paths) {
  std::string t = std::string("Enable program filter:1\r\nProgram filter type:") + type + "\r\n";
  for (const char* p : paths) t += std::string("program name:x\r\nprogram path:") + p + "\r\n";
  return t + Settings({});
}

TEST(ProgramIdentity, ForbiddenProgramsCopiedOrRenamed) {
  qv::Engine e;
  Load(&e, ProgramList("0", {"C:\\Games\\Space\\space.exe", "C:\\Tools\\tool.exe", "C:\\Missing\\gone.exe"}));
  const Case cases[] = {
      {"C:\\Games\\Space\\space.exe", qv::Reason::kProgram},
      {"D:\\kid\\homework.exe", qv::Reason::kProgram},
      {"D:\\kid\\launcher.exe", qv::Reason::kNone},
      {"D:\\kid\\other.exe", qv::Reason::kNone},
      {"D:\\kid\\tool.exe", qv::Reason::kNone},  // the listed file names no original file: by path only
      {"C:\\Tools\\tool.exe", qv::Reason::kProgram},
      {"C:\\Windows\\System32\\space.exe", qv::Reason::kNone},  // the Windows folder stays exempt
      {"D:\\kid\\unknown.exe", qv::Reason::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(ReasonFor(e, c.program), c.reason) << c.program;
}

TEST(ProgramIdentity, AnAllowListAllowsNoCopies) {
  qv::Engine e;
  Load(&e, ProgramList("1", {"C:\\Games\\Space\\space.exe"}));
  EXPECT_EQ(ReasonFor(e, "C:\\Games\\Space\\space.exe"), qv::Reason::kNone);
  EXPECT_EQ(ReasonFor(e, "D:\\kid\\homework.exe"), qv::Reason::kProgram);
}

// Reading a file's version information costs a file read: only a rule that
// needs it asks, once per program for each settings text loaded.
TEST(ProgramIdentity, ReadOnlyWhenARuleAsks) {
  const struct {
    const char* what;
    std::string settings;
    int atLoad, perProgram;
  } cases[] = {
      {"no rule", Settings({}), 0, 0},
      {"chat by name", Settings({"Talk limit name:qq.exe"}), 0, 1},
      {"forbidden list", ProgramList("0", {"C:\\Games\\Space\\space.exe"}), 1, 1},
      {"allow list", ProgramList("1", {"C:\\Games\\Space\\space.exe"}), 0, 0},
      {"program filter off", "Enable program filter:0\r\n" + ProgramList("0", {"C:\\Games\\Space\\space.exe"}), 0, 0},
  };
  for (const auto& c : cases) {
    qv::Engine e;
    g_reads = 0;
    Load(&e, c.settings);
    EXPECT_EQ(g_reads, c.atLoad) << c.what;
    g_reads = 0;
    for (int i = 0; i < 3; ++i) e.Decide(At(1, 12, 0, 0, "D:\\kid\\music.exe"));
    EXPECT_EQ(g_reads, c.perProgram) << c.what;
  }
}

}  // namespace
