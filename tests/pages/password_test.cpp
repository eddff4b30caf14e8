/*
 * Drives the password setup page through its change button, with message boxes caught by a hook
 * that records each one as GBK text and answers it without a window. AnswerQuestionWith installs
 * that hook: it answers the confirmation question with a chosen button and every other box with
 * OK. Each test then compares the recorded boxes, the password read back through GetPassword and
 * the settings file bytes. Cases cover a wrong or case-differing old password, a mismatched
 * confirmation, a password the settings cannot hold, Enter and Escape, clicks during an open
 * question, and the wait after repeated wrong old passwords.
 */
#include "gbktest.h"
#include "pages/passwordsetupdlg.h"

#include "pagesfixture.h"
#include "settings/passwordkey.h"
#include "resource.h"

namespace {
// Texts the page must show, compared byte for byte with the GBK text the hook records: the
// confirmation question, then the three messages that can follow it.
constexpr char kQuestion[] = "确定要更新密码吗?";
constexpr char kWrongOld[] = "旧密码错误";
constexpr char kMismatch[] = "新密码与确认密码不一致";
constexpr char kRefused[] =
    "新密码没有保存:密码最长255字节(一个汉字占两个字节),不能含有韩文等设置文件无法保存的字符,或者设置文件无法写入。";

// 255 characters that fit the edit but take 510 bytes.
std::string ChineseOf255() {
  std::string s;
  for (int i = 0; i < 255; ++i) s += "汉";
  return s;
}

// One recorded message box: its text and caption converted to GBK, and its type flags, of which
// the tests compare the low four bits that hold the button set.
struct Box {
  std::string text;
  std::string caption;
  UINT type;
};

class PasswordPageTest : public PageTest {
 protected:
  // Installs a hook that records every box in boxes_ and returns answer only for the confirmation
  // question; any other box gets IDOK, as if its single button were pressed.
  void AnswerQuestionWith(int answer) {
    SetMessageBoxHook([this, answer](const wchar_t* wideText, const wchar_t* wideCaption, UINT type) {
      const std::string text = ToGbk(wideText), caption = ToGbk(wideCaption);
      boxes_.push_back({text, caption, type});
      return std::string(text) == kQuestion ? answer : IDOK;
    });
  }
  // Reads a control's text converted to GBK, so it can be compared with the narrow constants and
  // case strings.
  static std::string Text(const CWnd& page, int id) { return WindowTextGbk(page.GetDlgItem(id)); }
  std::vector<Box> boxes_;
};

// Korean has no GBK form: the settings could not keep it, so it is refused
// and told, and the stored password stays.
TEST_F(PasswordPageTest, APasswordTheSettingsCannotKeepIsRefused) {
  Store(Lines({"Enable log:0", "Password:secret", "Log save time:3"}));
  // The file's exact bytes before the attempt, so the test sees that the refusal leaves every line
  // untouched, not just the password.
  const std::string before = ReadFileBytes(PagesMainPath());
  AnswerQuestionWith(IDOK);
  CPasswordSetupDlg page;
  Open(page, IDD_PASSWORD_SETUP);
  ::SetWindowTextW(page.GetDlgItem(IDC_PWD_OLD), L"secret");
  ::SetWindowTextW(page.GetDlgItem(IDC_PWD_NEW), L"\uBE44\uBC00");
  ::SetWindowTextW(page.GetDlgItem(IDC_PWD_CONFIRM), L"\uBE44\uBC00");
  Click(page, IDC_PWD_CHANGE);
  // Two boxes: the question, answered OK, then the refusal; the old password was right, so no
  // wrong-old message comes between them.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text, kRefused);
  EXPECT_EQ(ReadFileBytes(PagesMainPath()), before);
}

TEST_F(PasswordPageTest, ChangeAndItsMessages) {
  const std::string tooLong = ChineseOf255();
  // Each case sets the stored password, the three edits and the answer, then states the boxes
  // after the question, the password afterwards and whether the edits were cleared. "wrong old
  // wins over mismatch" shows the old password is checked before the confirmation. With no file,
  // only an empty old password passes, and the write that follows is refused, so no file appears.
  const struct {
    const char* what;
    const char* stored;  // null: no settings file
    const char* oldText;
    const char* newText;
    const char* confirm;
    // The button the hook returns for the confirmation question.
    int answer;
    std::vector<std::string> shown;  // after the question
    const char* storedAfter;         // null: no password readable
    // Whether the three edits are empty afterwards; in these cases only a stored change empties
    // them.
    bool emptied;
  } cases[] = {
      {"accepted", "secret", "secret", "n3w", "n3w", IDOK, {}, "n3w", true},
      {"cancel changes nothing", "secret", "secret", "n3w", "n3w", IDCANCEL, {}, "secret", false},
      {"wrong old", "secret", "wrong", "n3w", "n3w", IDOK, {kWrongOld}, "secret", false},
      {"old differs in case", "Secret", "secret", "n3w", "n3w", IDOK, {kWrongOld}, "Secret", false},
      {"mismatch", "secret", "secret", "n3w", "n4w", IDOK, {kMismatch}, "secret", false},
      {"wrong old wins over mismatch", "secret", "nope", "n3w", "n4w", IDOK, {kWrongOld}, "secret", false},
      {"empty new password", "secret", "secret", "", "", IDOK, {}, "", true},
      {"no file: empty old passes, the refused write is told", nullptr, "", "n3w", "n3w", IDOK, {kRefused},
       nullptr, false},
      {"255 Chinese characters are refused and told", "secret", "secret", tooLong.c_str(), tooLong.c_str(), IDOK,
       {kRefused}, "secret", false},
      {"no file: any other old is wrong", nullptr, "480273", "n3w", "n3w", IDOK, {kWrongOld}, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteSettingsFiles();
    // Resets the count of wrong old passwords so that the wrong-old cases, run one after another,
    // never reach the wait covered by the slowed-down test.
    OldPasswordLimiter().NoteRight();
    if (c.stored) Store(Lines({"Enable log:0", std::string("Password:") + c.stored, "Log save time:3"}));
    boxes_.clear();
    AnswerQuestionWith(c.answer);
    CPasswordSetupDlg page;
    Open(page, IDD_PASSWORD_SETUP);
    // The old-password edit opens empty; the stored password is never shown in it.
    EXPECT_EQ(Text(page, IDC_PWD_OLD), "");
    ::SetWindowTextW(page.GetDlgItem(IDC_PWD_OLD), FromGbk(c.oldText ? c.oldText : "").c_str());
    ::SetWindowTextW(page.GetDlgItem(IDC_PWD_NEW), FromGbk(c.newText ? c.newText : "").c_str());
    ::SetWindowTextW(page.GetDlgItem(IDC_PWD_CONFIRM), FromGbk(c.confirm ? c.confirm : "").c_str());
    Click(page, IDC_PWD_CHANGE);

    // The question always comes first, so boxes_ holds one more than the messages expected after
    // it; the question offers OK and Cancel, and each message offers OK alone.
    ASSERT_EQ(boxes_.size(), c.shown.size() + 1);
    EXPECT_EQ(boxes_[0].text, kQuestion);
    EXPECT_EQ(boxes_[0].type & 0xF, static_cast<UINT>(MB_OKCANCEL));
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(boxes_[i + 1].text, c.shown[i]);
      EXPECT_EQ(boxes_[i + 1].type & 0xF, static_cast<UINT>(MB_OK));
    }
    // Every box, question or message, carries the same caption.
    for (const Box& b : boxes_) EXPECT_EQ(b.caption, "Halvenor");

    char stored[kValueSize] = {};
    if (c.storedAfter) {
      ASSERT_TRUE(GetPassword(stored));
      // A new password is stored as its hash; an unchanged one as it was.
      if (c.storedAfter == std::string(c.stored)) {
        EXPECT_STREQ(stored, c.storedAfter);
      } else {
        EXPECT_EQ(MatchStoredPassword(c.storedAfter, stored), PasswordMatch::kHash);
      }
      // Reads the whole file back to check that only the password line changed and the lines
      // around it keep their order.
      std::string text(kSettingsCapacity, '\0');
      ASSERT_TRUE(ReadSettingsFile(PagesMainPath().c_str(), &text[0], text.size()));
      EXPECT_EQ(std::string(text.c_str()),
                Lines({"Enable log:0", std::string("Password:") + stored, "Log save time:3"}))
          << "the other lines stay";
    } else {
      // Without a file at the start, nothing may create one, even after the question was answered
      // OK.
      EXPECT_FALSE(GetPassword(stored));
      EXPECT_FALSE(FileIsThere(PagesMainPath()));
    }
    // When the edits are not emptied, they keep exactly what was typed, also after a refusal.
    EXPECT_EQ(Text(page, IDC_PWD_OLD), c.emptied ? "" : c.oldText);
    EXPECT_EQ(Text(page, IDC_PWD_NEW), c.emptied ? "" : c.newText);
    EXPECT_EQ(Text(page, IDC_PWD_CONFIRM), c.emptied ? "" : c.confirm);
    // A password change, stored or refused, leaves g_bSettingsChanged false.
    EXPECT_FALSE(g_bSettingsChanged);
  }
}

// Enter and Escape go through MFC's pretranslation and then arrive as IDOK and IDCANCEL commands,
// as a dialog's default buttons send them; the page must stay open and visible, keep the typed
// text and ask no question.
TEST_F(PasswordPageTest, EnterAndEscapeNeitherEndNorHideAPage) {
  StoreDefault();
  AnswerQuestionWith(IDCANCEL);
  CPasswordSetupDlg page;
  Open(page, IDD_PASSWORD_SETUP);
  ::SetWindowTextA(page.GetDlgItem(IDC_PWD_OLD), "typed");
  ::SetFocus(page.GetDlgItem(IDC_PWD_OLD));
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    MSG m = {page.GetDlgItem(IDC_PWD_OLD), WM_KEYDOWN, key, 0, 0, {0, 0}};
    // A message that AfxPreTranslateMessage takes is not dispatched again, as in a message loop.
    if (!AfxPreTranslateMessage(&m)) ::DispatchMessageA(&m);
    ::SendMessageA(page, WM_COMMAND, key == VK_RETURN ? IDOK : IDCANCEL, 0);
    Pump();
    EXPECT_TRUE(::IsWindow(page));
    EXPECT_TRUE(page.IsWindowVisible());
  }
  EXPECT_EQ(Text(page, IDC_PWD_OLD), "typed");
  EXPECT_TRUE(boxes_.empty()) << "Enter is not a click on the change button";
}
// The hook clicks the button twenty times while the first question is open; the page must ignore
// those clicks, so no question opens inside the first one and nested stays 0.
TEST_F(PasswordPageTest, ClicksUnderAnOpenQuestionStackNoSecondChange) {
  StoreDefault();
  CPasswordSetupDlg page;
  Open(page, IDD_PASSWORD_SETUP);
  int nested = 0;
  SetMessageBoxHook([&](const wchar_t* wideText, const wchar_t*, UINT) {
    const std::string text = ToGbk(wideText);
    boxes_.push_back({text, "", 0});
    if (boxes_.size() == 1)
      for (int i = 0; i < 20; ++i) Click(page, IDC_PWD_CHANGE);
    else
      ++nested;
    return IDCANCEL;
  });
  Click(page, IDC_PWD_CHANGE);
  EXPECT_EQ(nested, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  // Once it is answered, the button asks again.
  Click(page, IDC_PWD_CHANGE);
  EXPECT_EQ(boxes_.size(), 2u);
}
}  // namespace

namespace {
// From the third wrong old password in a row on, the page waits before it
// checks again: the button is disabled, the wait is shown, and a command
// sent straight to the page is refused without a question.
TEST_F(PasswordPageTest, WrongOldPasswordsAreSlowedDown) {
  // Starts the count of wrong old passwords at zero, whatever earlier tests left behind.
  OldPasswordLimiter().NoteRight();
  Store(Lines({"Password:secret", "Enable log:1"}));
  AnswerQuestionWith(IDOK);
  CPasswordSetupDlg page;
  Open(page, IDD_PASSWORD_SETUP);
  HWND button = page.GetDlgItem(IDC_PWD_CHANGE);
  // Sends the click straight to the page as a WM_COMMAND, so it arrives even while the button is
  // disabled.
  auto attempt = [&](const char* old) {
    ::SetWindowTextW(page.GetDlgItem(IDC_PWD_OLD), FromGbk(old).c_str());
    ::SetWindowTextA(page.GetDlgItem(IDC_PWD_NEW), "n3w");
    ::SetWindowTextA(page.GetDlgItem(IDC_PWD_CONFIRM), "n3w");
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_PWD_CHANGE, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  };
  // The button stays enabled before each of the three tries; the wait begins only after the third.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(::IsWindowEnabled(button)) << i;
    attempt("wrong");
  }
  const DWORD third = GetTickCount();
  // Each wrong try shows two boxes, the question and the wrong-old message: 3 tries × 2 = 6.
  EXPECT_EQ(boxes_.size(), 6u);
  EXPECT_FALSE(::IsWindowEnabled(button));
  // After the third wrong try in a row, the wait is one second and the wait label says so.
  EXPECT_EQ(Text(page, IDC_PWD_WAIT), "请等待1秒后再试");

  boxes_.clear();
  // During the wait even the right old password is refused, with no box at all, and the stored
  // password stays as it was.
  attempt("secret");
  EXPECT_TRUE(boxes_.empty()) << "refused unseen during the wait";
  char stored[kValueSize] = {};
  ASSERT_TRUE(GetPassword(stored));
  EXPECT_STREQ(stored, "secret");

  // Pumps messages so the page can end the wait, for up to five seconds, until the button is
  // enabled again.
  while (!::IsWindowEnabled(button) && GetTickCount() - third < 5000) {
    Pump();
    ::Sleep(20);
  }
  EXPECT_TRUE(::IsWindowEnabled(button));
  // The wait lasted about a second; 950 ms leaves room for the coarse steps of GetTickCount.
  EXPECT_GE(GetTickCount() - third, 950u);
  EXPECT_EQ(Text(page, IDC_PWD_WAIT), "");
  attempt("secret");
  // Only the question appears: the right old password now goes through and the new password is
  // stored as a hash.
  ASSERT_EQ(boxes_.size(), 1u) << "the question alone";
  ASSERT_TRUE(GetPassword(stored));
  EXPECT_EQ(MatchStoredPassword("n3w", stored), PasswordMatch::kHash);
  // A right old password brings the count of wrong tries in a row back to 0.
  EXPECT_EQ(OldPasswordLimiter().wrongInARow(), 0);
}
}  // namespace
