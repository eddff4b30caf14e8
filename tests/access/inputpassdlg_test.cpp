// The password prompt, run modally in this process and driven by a timer
// whose callback the prompt's own modal loop dispatches.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gbktest.h"
#include "access/inputpassdlg.h"
#include "resource.h"
#include "settings/globals.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "settingsfiles.h"
#include "testutil.h"

namespace {

// One message box the prompt tried to show, as the hook saw it. Text and caption are converted to
// GBK so tests compare them with GBK byte strings, and type keeps the MB_ flags passed to the box.
struct Box {
  std::string text, caption;
  UINT type;
};

// One modal run of the prompt. Each timer tick performs the next step; when
// the steps are used up and the prompt is still open, it is ended by force
// after a grace period and the run is marked as timed out.
class PromptRun {
 public:
  using Step = std::function<void(HWND dlg)>;

  // The steps run in order, one per 20 ms timer tick. None runs before the prompt has a window.
  explicit PromptRun(std::vector<Step> steps) : steps_(std::move(steps)) {}

  // current_ is set before the timer starts because the static Tick has no other way to find this
  // run. The hook answers every box with IDOK at once, so a wrong-password message never needs a
  // click to go away. Timer and hook are removed before the results are read, so the next run
  // starts clean.
  void Run() {
    current_ = this;
    SetMessageBoxHook([this](const wchar_t* wideText, const wchar_t* wideCaption, UINT type) {
      const std::string text = ToGbk(wideText), caption = ToGbk(wideCaption);
      boxes.push_back({text, caption, type});
      return IDOK;
    });
    // The timer has no window, so its callback is dispatched by whichever message loop is running.
    // During DoModal that is the prompt's own modal loop. The returned id must be passed to
    // KillTimer.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, &PromptRun::Tick);
    result = dlg_.DoModal();
    KillTimer(nullptr, timer);
    SetMessageBoxHook(nullptr);
    current_ = nullptr;
    accepted = dlg_.m_bAccepted != FALSE;
    factoryPassword = dlg_.m_bFactoryPassword;
    // g_bPromptOpen is sampled after the dialog has ended, so tests can check that the prompt
    // cleared it on every way out.
    promptOpenAfter = g_bPromptOpen;
  }

  std::vector<Box> boxes;
  INT_PTR result = 0;
  bool accepted = false;
  bool factoryPassword = false;
  bool promptOpenAfter = false;
  bool timedOut = false;

 private:
  // Ticks are ignored until the dialog has a window. next_ is advanced before the step is called,
  // so a step that ends up re-entering the message loop cannot run twice. Once the steps are used
  // up, idle ticks are counted: 150 ticks × 20 ms is about 3 s. The run is then ended with -2 and
  // marked timedOut, so a prompt that never closes fails the test instead of hanging it.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    PromptRun* run = current_;
    if (!run || !run->dlg_.m_hWnd) return;
    if (run->next_ < run->steps_.size()) {
      run->steps_[run->next_++](run->dlg_.m_hWnd);
    } else if (++run->idleTicks_ > 150) {  // about 3 s
      run->timedOut = true;
      run->dlg_.EndDialog(-2);
    }
  }

  // The single run in progress. Only one PromptRun can run at a time, since the timer callback
  // gets no pointer of its own.
  static PromptRun* current_;
  CInputPassDlg dlg_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  // Counts only the ticks after the last step and is never reset within a run.
  int idleTicks_ = 0;
};
PromptRun* PromptRun::current_ = nullptr;

// Reads the password field back in GBK. Used to check that a refused entry left it empty.
std::string FieldText(HWND dlg) {
  return WindowTextGbk(GetDlgItem(dlg, IDC_PASSWORD));
}

// WM_SETTEXT replaces the whole field rather than appending. The GBK test string is widened first
// so Chinese entries reach the control intact. The temporary wide string lives until the send
// returns.
PromptRun::Step Type(const std::string& text) {
  return [text](HWND dlg) { SendDlgItemMessageW(dlg, IDC_PASSWORD, WM_SETTEXT, 0, (LPARAM)FromGbk(text).c_str()); };
}
// BM_CLICK goes through the button itself, as a user's click would, rather than sending WM_COMMAND
// straight to the dialog.
PromptRun::Step Click(int id) {
  return [id](HWND dlg) { SendDlgItemMessageA(dlg, id, BM_CLICK, 0, 0); };
}
// Returns its argument unchanged. It only marks a step that inspects the dialog instead of acting
// on it.
PromptRun::Step Check(std::function<void(HWND)> f) { return f; }

// Stores the default settings with this password in both files.
void StorePassword(const std::string& password) { ASSERT_TRUE(StoreDefaultsWithPassword(password)); }

// SetUp starts every test with no settings files and the open flag cleared. NoteRight clears any
// wait carried over in the process-wide count of wrong entries.
class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteSettingsFiles();
    g_bPromptOpen = false;
    PromptLimiter().NoteRight();  // no wait left from an earlier test
  }
  void TearDown() override { DeleteSettingsFiles(); }
};

// How the settings are prepared for a case: a stored password, no files at all, or both files
// overwritten with text that is not a settings file.
enum class Stored { kPassword, kNoFiles, kGarbageFiles };

struct EntryCase {
  const char* name;
  Stored stored;
  std::string password;  // for kPassword
  std::string entry;
  bool accepted;
};

// 255 characters. One case stores it and enters it whole; another enters one more character and
// expects a refusal.
const std::string kLong255(255, 'k');

// Matching is exact and case-sensitive. An empty stored password accepts only an empty entry. With
// no files or unreadable files, only the factory value is accepted.
const EntryCase kEntryCases[] = {
    {"exact", Stored::kPassword, "Secret1", "Secret1", true},
    {"other case", Stored::kPassword, "Secret1", "secret1", false},
    {"all upper", Stored::kPassword, "abc", "ABC", false},
    {"prefix of stored", Stored::kPassword, "Secret1", "Secret", false},
    {"stored plus more", Stored::kPassword, "Secret1", "Secret12", false},
    {"trailing space", Stored::kPassword, "Secret1", "Secret1 ", false},
    {"empty against set", Stored::kPassword, "Secret1", "", false},
    {"chinese", Stored::kPassword, "家长密码9", "家长密码9", true},
    {"empty stored, empty entry", Stored::kPassword, "", "", true},
    {"empty stored, any entry", Stored::kPassword, "", "x", false},
    {"factory against set", Stored::kPassword, "Secret1", "480273", false},
    {"longest stored", Stored::kPassword, kLong255, kLong255, true},
    {"longer than stored", Stored::kPassword, kLong255, kLong255 + "k", false},
    {"no files, factory", Stored::kNoFiles, "", "480273", true},
    {"no files, empty", Stored::kNoFiles, "", "", false},
    {"no files, other", Stored::kNoFiles, "", "480274", false},
    {"garbage files, factory", Stored::kGarbageFiles, "", "480273", true},
    {"garbage files, empty", Stored::kGarbageFiles, "", "", false},
};

// Each case is reset and prepared, then runs: type, OK, record the field and flag, Cancel. An
// accepted entry ends the dialog at OK, so the last two steps never run and fieldAfter stays "?".
// A refused entry leaves the prompt open, so the check sees the cleared field and the still-set
// flag, and Cancel then ends the run with IDCANCEL.
TEST_F(PromptTest, AcceptsOnlyTheStoredPasswordWhole) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    DeleteSettingsFiles();
    PromptLimiter().NoteRight();
    if (c.stored == Stored::kPassword) StorePassword(c.password);
    if (c.stored == Stored::kGarbageFiles) {
      ASSERT_TRUE(WriteFileBytes(MainSettingsPath(), "not a settings file at all"));
      ASSERT_TRUE(WriteFileBytes(BackupSettingsPath(), "not a settings file either"));
    }
    std::string fieldAfter = "?";
    bool openAfterWrong = false;
    PromptRun run({Type(c.entry), Click(IDOK), Check([&](HWND dlg) {
                     fieldAfter = FieldText(dlg);
                     openAfterWrong = g_bPromptOpen;
                   }),
                   Click(IDCANCEL)});
    run.Run();
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(c.accepted, run.accepted);
    EXPECT_FALSE(run.promptOpenAfter);
    if (c.accepted) {
      EXPECT_EQ(IDOK, run.result);
      // Accepted silently; the factory password is reported to the caller.
      EXPECT_TRUE(run.boxes.empty());
      // The factory flag follows the entry exactly, including the no-files and garbage cases where
      // the factory value is the only one accepted.
      EXPECT_EQ(run.factoryPassword, c.entry == kFactoryPassword);
    } else {
      EXPECT_EQ(IDCANCEL, run.result);
      ASSERT_EQ(1u, run.boxes.size());
      EXPECT_EQ("\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3", run.boxes[0].text);  // 密码错误 in GBK
      EXPECT_EQ("Halvenor", run.boxes[0].caption);
      EXPECT_EQ(static_cast<UINT>(MB_OK), run.boxes[0].type);
      EXPECT_EQ("", fieldAfter);
      EXPECT_TRUE(openAfterWrong);
    }
  }
}

// Both refusals clear the field, which the two checks record as empty strings. Each refusal shows
// one box, and then the exact password is accepted.
TEST_F(PromptTest, WrongThenRightIsAccepted) {
  StorePassword("abc123");
  std::vector<std::string> fields;
  auto note = Check([&](HWND dlg) { fields.push_back(FieldText(dlg)); });
  PromptRun run({Type("abc12"), Click(IDOK), note, Type("ABC123"), Click(IDOK), note, Type("abc123"),
                 Click(IDOK)});
  run.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.accepted);
  EXPECT_EQ(IDOK, run.result);
  EXPECT_EQ(2u, run.boxes.size());
  EXPECT_EQ((std::vector<std::string>{"", ""}), fields);
  EXPECT_FALSE(run.promptOpenAfter);
}

// Enter is posted to the edit control as a key press. The prompt accepts without a click on OK and
// shows no box.
TEST_F(PromptTest, EnterConfirms) {
  StorePassword("abc123");
  PromptRun run({Type("abc123"), Check([](HWND dlg) {
                   PostMessageA(GetDlgItem(dlg, IDC_PASSWORD), WM_KEYDOWN, VK_RETURN, 0);
                 })});
  run.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.accepted);
  EXPECT_TRUE(run.boxes.empty());
}

// The first step replaces the stored password while the prompt is already open. The old password
// is then refused and the new one accepted, so the stored value is read at each confirmation, not
// when the prompt opens.
TEST_F(PromptTest, ReadsTheStoredPasswordAtEachConfirmation) {
  StorePassword("before");
  PromptRun run({Check([](HWND) { StorePassword("after"); }), Type("before"), Click(IDOK), Type("after"),
                 Click(IDOK)});
  run.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.accepted);
  EXPECT_EQ(1u, run.boxes.size());
}

TEST_F(PromptTest, OpensWithFocusInTheFieldAndTheFlagSet) {
  StorePassword("abc");
  bool openWhileShown = false, focusInField = false;
  std::string caption;
  PromptRun run({Check([&](HWND dlg) {
                   openWhileShown = g_bPromptOpen;
                   focusInField = GetFocus() == GetDlgItem(dlg, IDC_PASSWORD);
                   caption = WindowTextGbk(dlg);
                 }),
                 Click(IDCANCEL)});
  run.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(openWhileShown);
  EXPECT_TRUE(focusInField);
  EXPECT_EQ("密码验证", caption);
  EXPECT_FALSE(run.promptOpenAfter);
}

struct CancelCase {
  const char* name;
  PromptRun::Step cancel;
};

// Three ways out: a button click, a command posted to the dialog, and Escape posted to the field.
// In each case the right password is in the field but never confirmed.
TEST_F(PromptTest, CancelAndEscapeEndWithoutAcceptance) {
  const CancelCase cases[] = {
      {"cancel button", Click(IDCANCEL)},
      {"IDCANCEL command", [](HWND dlg) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }},
      {"escape key", [](HWND dlg) { PostMessageA(GetDlgItem(dlg, IDC_PASSWORD), WM_KEYDOWN, VK_ESCAPE, 0); }},
  };
  StorePassword("abc");
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The right password typed but not confirmed does not count.
    PromptRun run({Type("abc"), c.cancel});
    run.Run();
    ASSERT_FALSE(run.timedOut);
    EXPECT_FALSE(run.accepted);
    EXPECT_EQ(IDCANCEL, run.result);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_FALSE(run.promptOpenAfter);
  }
}

TEST_F(PromptTest, CancelAfterAWrongEntryLeavesItRefused) {
  StorePassword("abc");
  PromptRun run({Type("abd"), Click(IDOK), Click(IDCANCEL)});
  run.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_FALSE(run.accepted);
  EXPECT_EQ(1u, run.boxes.size());
  EXPECT_FALSE(run.promptOpenAfter);
}

// The test sends the colour messages itself through a DC of the dialog and reads each returned
// brush's colour. SetBkMode(OPAQUE) first makes sure that TRANSPARENT can only come from the
// static handler. The label used is the last static child with text.
TEST_F(PromptTest, StaticsAndDialogArePaintedWhite) {
  StorePassword("abc");
  COLORREF dialogBrush = 0, staticBrush = 0;
  int staticMode = 0;
  PromptRun run({Check([&](HWND dlg) {
                   HDC hdc = GetDC(dlg);
                   HWND label = nullptr;
                   for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                     char cls[32] = {};
                     GetClassNameA(c, cls, sizeof cls);
                     if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextLengthA(c) > 0) label = c;
                   }
                   LOGBRUSH lb = {};
                   HBRUSH b = (HBRUSH)SendMessageA(dlg, WM_CTLCOLORDLG, (WPARAM)hdc, (LPARAM)dlg);
                   if (b && GetObjectA(b, sizeof lb, &lb)) dialogBrush = lb.lbColor;
                   SetBkMode(hdc, OPAQUE);
                   b = (HBRUSH)SendMessageA(dlg, WM_CTLCOLORSTATIC, (WPARAM)hdc, (LPARAM)label);
                   if (b && GetObjectA(b, sizeof lb, &lb)) staticBrush = lb.lbColor;
                   staticMode = GetBkMode(hdc);
                   ReleaseDC(dlg, hdc);
                 }),
                 Click(IDCANCEL)});
  run.Run();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(RGB(255, 255, 255), dialogBrush);
  EXPECT_EQ(RGB(255, 255, 255), staticBrush);
  EXPECT_EQ(TRANSPARENT, staticMode);
}

}  // namespace
