// The notifier's entry at sign-in, as the control program keeps it: written
// when missing or pointing elsewhere and the notifier is in the program
// folder, left alone otherwise, removed by the uninstaller's call.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/notifierstartup.h"
#include "testutil.h"

namespace {

std::wstring RunValue() {
  wchar_t value[1024] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRunKey, kNotifierRunValue, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return L"(none)";
  return value;
}

void SetRunValue(const std::wstring& text) {
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kRunKey, kNotifierRunValue, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

TEST(NotifierStartup, PutBackWhenMissingOrElsewhere) {
  const std::wstring before = RunValue();
  TempDir dir;
  const std::wstring folder = Wide(dir.path()) + L"\\";
  const std::wstring command = L"\"" + folder + L"MossgraveNotifier.exe\"";

  // No notifier in the folder: nothing is written.
  ASSERT_TRUE(RemoveNotifierStartup());
  EXPECT_FALSE(EnsureNotifierStartup(folder));
  EXPECT_EQ(RunValue(), L"(none)");

  ASSERT_TRUE(WriteFileBytes(dir.file("MossgraveNotifier.exe"), "MZ"));
  EXPECT_TRUE(EnsureNotifierStartup(folder));
  EXPECT_EQ(RunValue(), command);
  SetRunValue(L"\"C:\\elsewhere\\other.exe\"");
  EXPECT_TRUE(EnsureNotifierStartup(folder));
  EXPECT_EQ(RunValue(), command);

  EXPECT_TRUE(RemoveNotifierStartup());
  EXPECT_EQ(RunValue(), L"(none)");
  EXPECT_TRUE(RemoveNotifierStartup());  // gone already: still done

  if (before != L"(none)") SetRunValue(before);
}
