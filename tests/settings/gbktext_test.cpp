// The one conversion between the program's UTF-16 and the settings file's GBK.
#include <gtest/gtest.h>

#include <string>

#include "settings/gbktext.h"

namespace {

TEST(GbkText, StorableTextComesBackWhole) {
  const struct {
    const char* what;
    std::wstring text;
    std::string gbk;
  } cases[] = {
      {"empty", L"", ""},
      {"ASCII", L"C:\\Program Files\\a.exe", "C:\\Program Files\\a.exe"},
      {"Chinese", L"游戏", "\xD3\xCE\xCF\xB7"},
      {"full-width and mixed", L"「开始」菜单 QQ", "\xA1\xB8\xBF\xAA\xCA\xBC\xA1\xB9\xB2\xCB\xB5\xA5 QQ"},
      {"euro sign, one byte in code page 936", L"\u20AC", "\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string gbk = "left as it was";
    ASSERT_TRUE(GbkFromWide(c.text, &gbk));
    EXPECT_EQ(gbk, c.gbk);
    EXPECT_EQ(WideFromGbk(gbk), c.text);
    EXPECT_TRUE(CanStoreInSettings(c.text));
    EXPECT_EQ(SettingsByteLength(c.text), static_cast<long long>(c.gbk.size()));
  }
}

TEST(GbkText, TextGbkCannotHoldIsRefusedNotReplaced) {
  const struct {
    const char* what;
    std::wstring text;
  } cases[] = {
      {"Korean", L"\uAC8C\uC784"},
      {"Korean after Chinese", L"游戏\uAC8C"},
      {"emoji (a surrogate pair)", L"a\U0001F600b"},
      {"lone high surrogate", std::wstring(L"x") + wchar_t(0xD83D)},
      {"a best-fit look-alike (a with ring)", L"\u00E5bc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string gbk = "left as it was";
    EXPECT_FALSE(GbkFromWide(c.text, &gbk));
    EXPECT_EQ(gbk, "left as it was");
    EXPECT_FALSE(CanStoreInSettings(c.text));
    EXPECT_EQ(SettingsByteLength(c.text), -1);
  }
}

TEST(GbkText, FileBytesThatBeginNoCharacterStillRead) {
  // A hand-edited or cut file: the text reads, with a stand-in, and never
  // takes the byte after a lone lead byte with it.
  const std::wstring text = WideFromGbk("a\x81");
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0], L'a');
  EXPECT_NE(text[1], L'a');
}

}  // namespace
