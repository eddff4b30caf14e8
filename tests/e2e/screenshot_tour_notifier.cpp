// The child's notifier in the screenshot tour: a budget of 10 minutes a day
// for every account, so that its first look brings the 10-minute warning,
// and then its 申请加时 prompt. The prefix's settings files are put back by
// the script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2edriver.h"
#include "notifier/notifierres.h"
#include "settings/settingsfile.h"
#include "settings/settingstext.h"
#include "settingsfiles.h"
#include "shoot.h"
#include "testutil.h"

namespace {

using namespace e2e;

TEST(DISABLED_ScreenshotTour, NotifierWarning) {
  const char* dirEnv = std::getenv("MOSSGRAVE_SHOT_DIR");
  ASSERT_NE(nullptr, dirEnv) << "MOSSGRAVE_SHOT_DIR names the folder shared with the script";
  const std::string dir = ToWindowsPath(dirEnv);

  std::string text = BuildDefaultSettingsText();
  text += "Enable time budget:1\r\n";
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) text += std::string(day) + "Budget:10\r\n";
  ASSERT_TRUE(StoreSettingsText(text));

  Program notifier;
  ASSERT_TRUE(notifier.Start(ToWindowsPath(MOSSGRAVE_NOTIFIER_EXE_PATH)));
  WindowQuery q;
  q.pid = notifier.pid();
  q.className = "MossgraveNotifier";
  q.visibleOnly = false;
  HWND wnd = WaitForTopWindow(q, 10000);
  ASSERT_NE(nullptr, wnd);
  Sleep(1500);  // the balloon comes up
  Shoot(dir, "18-notifier-warning", notifier);

  PostMessageA(wnd, WM_COMMAND, 100, 0);  // 申请加时 of its menu
  WindowQuery prompt;
  prompt.pid = notifier.pid();
  prompt.className = "#32770";
  HWND ask = WaitForTopWindow(prompt, 10000);
  ASSERT_NE(nullptr, ask);
  SetControlText(ask, IDC_ASK_PASSWORD, "secret");
  Shoot(dir, "19-notifier-ask-time", notifier);
  notifier.Kill();
}

}  // namespace
