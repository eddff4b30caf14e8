// The built Mossgrave.exe, started and driven from this second process.
#include <gtest/gtest.h>

#include <string>

#include "settingsfiles.h"
#include "e2edriver.h"
#include "resource.h"
#include "service/servicecontrol.h"
#include "settings/settingsfile.h"
#include "settings/settingstext.h"
#include "testutil.h"

namespace {

using namespace e2e;

// Every start in this file uses this one path, converted to Windows form once when the file's
// statics are set up.
const std::string kExe = ToWindowsPath(MOSSGRAVE_EXE_PATH);
constexpr DWORD kStartMs = 20000;  // a first Wine process can be slow to show anything

// Stored settings with a chosen password skip the first-start message; an ASSERT failing inside
// this helper returns only from the helper, so the calling test carries on.
void StoreSettings(const std::string& password) { ASSERT_TRUE(StoreDefaultsWithPassword(password)); }

class StartupTest : public ProgramTest {
 protected:
  // Waits for the program to end, failing if a main window shows meanwhile.
  void ExpectEndsWithoutMainWindow() {
    // The main-window check runs at every 25 ms step for up to 10 seconds, so a main window that
    // shows before the exit fails the test even if the program then ends.
    const DWORD start = GetTickCount();
    bool ended = false;
    while (GetTickCount() - start < 10000) {
      EXPECT_EQ(nullptr, FindTopWindow(MainWindowQuery(program.pid())));
      if (program.WaitForExit(25)) {
        ended = true;
        break;
      }
    }
    EXPECT_TRUE(ended) << "the program did not end";
  }
};

// Two checks while the initial-password box is up: the settings files already exist, and no prompt
// has been created yet.
TEST_F(StartupTest, FirstStartTellsThePasswordBeforeAsking) {
  ASSERT_TRUE(program.Start(kExe)) << kExe;
  HWND box = WaitForMessageBox(program.pid(), kStartMs);
  ASSERT_NE(nullptr, box) << "no initial-password message";
  EXPECT_EQ("初始密码是480273", MessageBoxText(box));
  // The files are written before the message, and the prompt waits for it.
  EXPECT_TRUE(FileIsThere(MainSettingsPath()));
  EXPECT_TRUE(FileIsThere(BackupSettingsPath()));
  // The backup file must hold exactly the bytes of the main file.
  EXPECT_EQ(ReadFileBytes(MainSettingsPath()), ReadFileBytes(BackupSettingsPath()));
  EXPECT_EQ(nullptr, FindTopWindow(PromptQuery(program.pid())));

  ASSERT_TRUE(AnswerMessageBox(box, IDOK));
  HWND prompt = WaitForTopWindow(PromptQuery(program.pid()));
  ASSERT_NE(nullptr, prompt) << "no password prompt after the message";

  // Cancelling the first prompt must end the program without ever opening the main window.
  ClickButton(prompt, IDCANCEL);
  ExpectEndsWithoutMainWindow();
}

// With settings already stored, the first instance goes straight to its prompt, and a second start
// must neither show a window nor touch either file.
TEST_F(StartupTest, SecondInstanceEndsSilentlyAndChangesNothing) {
  StoreSettings("e2e-pass");
  ASSERT_TRUE(program.Start(kExe));
  HWND prompt = WaitForTopWindow(PromptQuery(program.pid()), kStartMs);
  ASSERT_NE(nullptr, prompt) << "no password prompt";
  // The query matches any message box of the first process, not only the initial-password one.
  EXPECT_EQ(nullptr, FindTopWindow([&] {
              WindowQuery q;
              q.pid = program.pid();
              q.extra = IsMessageBox;
              return q;
            }()))
      << "an existing settings file needs no initial-password message";

  // Both files are read before the second start so that any write by that instance shows as a
  // difference afterwards.
  const std::string mainBefore = ReadFileBytes(MainSettingsPath());
  const std::string backupBefore = ReadFileBytes(BackupSettingsPath());

  Program second;
  ASSERT_TRUE(second.Start(kExe));
  const DWORD start = GetTickCount();
  bool ended = false;
  // At every 20 ms step the second process must have no visible window, not just at its end.
  while (GetTickCount() - start < 10000) {
    EXPECT_EQ(0, CountVisibleWindows(second.pid()));
    if (second.WaitForExit(20)) {
      ended = true;
      break;
    }
  }
  EXPECT_TRUE(ended) << "the second instance kept running";
  EXPECT_EQ(mainBefore, ReadFileBytes(MainSettingsPath()));
  EXPECT_EQ(backupBefore, ReadFileBytes(BackupSettingsPath()));

  // The first instance carries on with its prompt.
  EXPECT_TRUE(program.IsRunning());
  // The prompt handle taken before the second start must still name a live, visible window.
  EXPECT_TRUE(IsWindow(prompt) && IsWindowVisible(prompt));
  ClickButton(prompt, IDCANCEL);
  ExpectEndsWithoutMainWindow();

  // Once it has ended, the name is free again.
  Program third;
  // A third start after the first has ended must behave like a normal start and reach its prompt.
  ASSERT_TRUE(third.Start(kExe));
  EXPECT_NE(nullptr, WaitForTopWindow(PromptQuery(third.pid()), kStartMs));
}

TEST_F(StartupTest, WrongThenRightPasswordOpensTheMainWindow) {
  StoreSettings("e2e-pass");
  ASSERT_TRUE(program.Start(kExe));
  HWND prompt = WaitForTopWindow(PromptQuery(program.pid()), kStartMs);
  ASSERT_NE(nullptr, prompt);

  ASSERT_TRUE(SetControlText(prompt, IDC_PASSWORD, "480273"));  // the factory one no longer opens it
  ClickButton(prompt, IDOK);
  HWND box = WaitForMessageBox(program.pid());
  ASSERT_NE(nullptr, box);
  // The wrong password brings this box; after it is answered and the program is idle, the field
  // has been emptied and no main window exists.
  EXPECT_EQ("密码错误", MessageBoxText(box));
  ASSERT_TRUE(AnswerMessageBox(box, IDOK));
  ASSERT_TRUE(program.WaitForIdle());
  EXPECT_EQ("", ControlText(prompt, IDC_PASSWORD));
  EXPECT_EQ(nullptr, FindTopWindow(MainWindowQuery(program.pid())));

  ASSERT_TRUE(SetControlText(prompt, IDC_PASSWORD, "e2e-pass"));
  ClickButton(prompt, IDOK);
  HWND main = WaitForTopWindow(MainWindowQuery(program.pid()), kStartMs);
  ASSERT_NE(nullptr, main) << "no main window after the right password";
  // The right password replaces the prompt with the main window while the process keeps running.
  EXPECT_TRUE(WaitForWindowGone(prompt));
  EXPECT_TRUE(program.IsRunning());
}

}  // namespace

namespace {

// The setup's record of the program folder, set for one test and put back.
class InstallDirFor {
 public:
  // The key is created if absent and opened in the 64-bit registry view; the previous InstallDir
  // value is saved before the new folder is written.
  explicit InstallDirFor(const std::wstring& folder) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvenor", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
    wchar_t value[MAX_PATH] = {};
    // One wchar_t of the zeroed buffer is held back from the size, so the saved text stays
    // null-terminated even when the stored value fills the rest.
    DWORD size = sizeof value - sizeof(wchar_t), type = 0;
    had_ = RegQueryValueExW(key_, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
    // When the query fails, value is still all zeros, so before_ is empty and had_ is false.
    before_ = value;
    RegSetValueExW(key_, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  // Puts back the saved value, or deletes InstallDir if there was none before, then closes the
  // key.
  ~InstallDirFor() {
    if (had_)
      RegSetValueExW(key_, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(before_.c_str()),
                     static_cast<DWORD>((before_.size() + 1) * sizeof(wchar_t)));
    else
      RegDeleteValueW(key_, L"InstallDir");
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  bool had_ = false;
  std::wstring before_;
};

// Each byte becomes one wide character, so only ASCII text keeps its meaning.
std::wstring WideText(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST_F(StartupTest, StartPutsAMissingServiceBack) {
  StoreSettings("e2e-pass");
  // Removing the service first gives the kMissing state checked below.
  RemoveService(15000);
  // An installed program folder with the service's program in it.
  TempDir dir;
  const std::wstring folder = WideText(dir.path());
  // The service's program is copied into the temporary folder under the name the program looks
  // for; FALSE lets an existing copy be overwritten.
  ASSERT_TRUE(CopyFileW(WideText(ToWindowsPath(MOSSGRAVE_SERVICE_EXE_PATH)).c_str(),
                        (folder + L"\\" + kServiceExeName).c_str(), FALSE));
  InstallDirFor installed(folder);
  ASSERT_EQ(ServiceState::kMissing, QueryServiceState());

  ASSERT_TRUE(program.Start(kExe));
  HWND prompt = WaitForTopWindow(PromptQuery(program.pid()), kStartMs);
  ASSERT_NE(nullptr, prompt) << "no password prompt";
  const DWORD start = GetTickCount();
  while (QueryServiceState() != ServiceState::kRunning && GetTickCount() - start < kStartMs) Sleep(100);
  EXPECT_EQ(ServiceState::kRunning, QueryServiceState());
  ClickButton(prompt, IDCANCEL);
  ExpectEndsWithoutMainWindow();
  // The service put back by the program is removed again so later tests start without it.
  EXPECT_TRUE(RemoveService(15000));
}

}  // namespace
