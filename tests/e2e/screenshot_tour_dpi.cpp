// The short tour of `make screenshots` at 150 % and 200 % (the script sets
// the DPI before it starts this): the main window and one page. Disabled,
// as it is no test; it answers the script as the full tour does: at each
// view "<name>.want" into MOSSGRAVE_SHOT_DIR, then it waits for
// "<name>.done". MOSSGRAVE_SHOT_SUFFIX ends each name ("-150", "-200").
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2edriver.h"
#include "shoot.h"
#include "resource.h"
#include "settings/settingsfile.h"
#include "testutil.h"

namespace {

using namespace e2e;

TEST(DISABLED_HighDpiTour, MainWindowAndPage) {
  const char* dirEnv = std::getenv("MOSSGRAVE_SHOT_DIR");
  const char* suffixEnv = std::getenv("MOSSGRAVE_SHOT_SUFFIX");
  ASSERT_NE(nullptr, dirEnv) << "MOSSGRAVE_SHOT_DIR names the folder shared with the script";
  const std::string dir = ToWindowsPath(dirEnv);
  const std::string suffix = suffixEnv ? suffixEnv : "";

  HANDLE other = OpenMutexA(SYNCHRONIZE, FALSE, "Mossgrave");
  if (other) CloseHandle(other);
  ASSERT_EQ(nullptr, other) << "Mossgrave already runs in this prefix; end it first";

  DeleteSettingsFiles();  // a first start: the initial password is known
  Program program;
  ASSERT_TRUE(program.Start(ToWindowsPath(MOSSGRAVE_EXE_PATH)));
  const DWORD pid = program.pid();

  HWND box = WaitForMessageBox(pid, 30000);
  ASSERT_NE(nullptr, box);
  ASSERT_TRUE(AnswerMessageBox(box, IDOK));
  HWND prompt = WaitForTopWindow(PromptQuery(pid));
  ASSERT_NE(nullptr, prompt);
  SetControlText(prompt, IDC_PASSWORD, "480273");
  ClickButton(prompt, IDOK);
  // The factory password: the advice to set an own one.
  box = WaitForMessageBox(pid, 30000);
  ASSERT_NE(nullptr, box);
  ASSERT_TRUE(AnswerMessageBox(box, IDOK));

  HWND main = WaitForTopWindow(MainWindowQuery(pid), 30000);
  ASSERT_NE(nullptr, main);
  Shoot(dir, "main" + suffix, program);
  // The content filter page: group boxes, check boxes and radio buttons.
  EXPECT_TRUE(ClickListItem(GetDlgItem(main, IDC_NAVLIST), 1));
  Shoot(dir, "page-content" + suffix, program);
  EXPECT_TRUE(ClickListItem(GetDlgItem(main, IDC_NAVLIST), 2));
  Shoot(dir, "page-time" + suffix, program);
  EXPECT_TRUE(ClickListItem(GetDlgItem(main, IDC_NAVLIST), 7));
  Shoot(dir, "page-accounts" + suffix, program);

  program.Kill();
}

}  // namespace
