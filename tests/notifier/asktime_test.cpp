// The notifier's 申请加时 prompt: it sends the password and the minutes
// once, shows the service's answer, holds back during the wait the service
// orders after a wrong entry, and sends nothing for minutes out of range.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/msgbox.h"
#include "notifier/asktimedlg.h"
#include "notifier/notifierres.h"

using notifier::GrantAnswer;

namespace {

struct Sent {
  std::wstring password;
  int minutes;
};

// One modal run of the prompt: every 20 ms the next step runs until it
// answers true; the run is ended by force 20 s after its last step began.
class PromptRun {
 public:
  using Step = std::function<bool(HWND dlg)>;
  // Each send the dialog makes is logged in sent and gets the next canned answer; once the list
  // runs out it gets a default GrantAnswer.
  PromptRun(std::vector<GrantAnswer> answers, std::vector<Step> steps)
      : dlg_([this](const std::wstring& password, int minutes) {
          sent.push_back({password, minutes});
          const GrantAnswer a = next_answer_ < answers_.size() ? answers_[next_answer_] : GrantAnswer();
          ++next_answer_;
          return a;
        }),
        answers_(std::move(answers)),
        steps_(std::move(steps)) {}

  // current_ is set before the timer starts because Tick is a plain callback with no other way to
  // reach this object.
  void Run() {
    current_ = this;
    // Every message box is recorded and answered IDOK at once, so no box holds up the modal loop.
    SetMessageBoxHook([this](const wchar_t* text, const wchar_t*, UINT) {
      boxes.push_back(text);
      return IDOK;
    });
    // A thread timer with no window; the dialog's own modal loop dispatches it every 20 ms.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &PromptRun::Tick);
    dlg_.DoModal();
    KillTimer(nullptr, timer);
    SetMessageBoxHook(nullptr);
    current_ = nullptr;
    // Read after DoModal returns, so it holds the dialog's final state.
    granted = dlg_.m_bGranted;
  }

  std::vector<Sent> sent;
  std::vector<std::wstring> boxes;
  bool granted = false;
  bool timedOut = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    PromptRun* run = current_;
    // Skips ticks before the dialog's window exists and ticks that arrive while a step is still
    // running, since a step that sends a message or shows a box can pump messages and re-enter
    // here.
    if (!run || !run->dlg_.m_hWnd || run->inStep_) return;
    if (run->stepStart_ == 0) run->stepStart_ = GetTickCount();
    // The 20 s limit counts from when the current step began; the unsigned subtraction stays right
    // across a GetTickCount wrap.
    if (GetTickCount() - run->stepStart_ > 20000) {
      run->timedOut = true;
      run->dlg_.EndDialog(IDCANCEL);
      return;
    }
    // With every step done, the run waits for the dialog to close itself or for the limit to end
    // it.
    if (run->next_ >= run->steps_.size()) return;
    run->inStep_ = true;
    const bool done = run->steps_[run->next_](run->dlg_.m_hWnd);
    run->inStep_ = false;
    // Only a step that returned true advances and restarts the clock; a WaitFor step returning
    // false is tried again on the next tick.
    if (done) {
      ++run->next_;
      run->stepStart_ = GetTickCount();
    }
  }

  static PromptRun* current_;
  CAskTimeDlg dlg_;
  std::vector<GrantAnswer> answers_;
  size_t next_answer_ = 0;
  std::vector<Step> steps_;
  size_t next_ = 0;
  DWORD stepStart_ = 0;
  bool inStep_ = false;
};
PromptRun* PromptRun::current_ = nullptr;

PromptRun::Step Type(int id, const wchar_t* text) {
  return [id, text](HWND dlg) {
    SetDlgItemTextW(dlg, id, text);
    return true;
  };
}
// Sends the notification straight to the dialog, so it arrives even while the button is disabled,
// which the wrong-password test uses.
PromptRun::Step Click(int id) {
  return [id](HWND dlg) {
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    return true;
  };
}
PromptRun::Step Check(std::function<void(HWND)> f) {
  return [f](HWND dlg) {
    f(dlg);
    return true;
  };
}
// The condition itself is the step, repeated every tick until it returns true.
PromptRun::Step WaitFor(std::function<bool(HWND)> f) { return f; }

std::wstring Text(HWND dlg, int id) {
  wchar_t text[128] = {};
  GetDlgItemTextW(dlg, id, text, 128);
  return text;
}

GrantAnswer Answer(GrantAnswer::Kind kind, int wait = 0, int today = 0) {
  GrantAnswer a;
  a.kind = kind;
  a.waitSeconds = wait;
  a.minutesToday = today;
  return a;
}

}  // namespace

TEST(AskTime, TheRightPasswordGrantsAndCloses) {
  // The minutes field is checked to start at 30 before 45 is typed; the answer's 60 is the day's
  // total shown in the box.
  PromptRun run({Answer(GrantAnswer::kGranted, 0, 60)},
                {Check([](HWND dlg) { EXPECT_EQ(Text(dlg, IDC_ASK_MINUTES), L"30"); }),
                 Type(IDC_ASK_PASSWORD, L"家长密码9"), Type(IDC_ASK_MINUTES, L"45"), Click(IDOK)});
  run.Run();
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.sent.size(), 1u);
  EXPECT_EQ(run.sent[0].password, L"家长密码9");
  EXPECT_EQ(run.sent[0].minutes, 45);
  EXPECT_TRUE(run.granted);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0], L"已加时45分钟，今天共加时60分钟。");
}

TEST(AskTime, AWrongPasswordWaitsAsTheServiceSays) {
  PromptRun run(
      {Answer(GrantAnswer::kWrongPassword, 2), Answer(GrantAnswer::kGranted, 0, 30)},
      {Type(IDC_ASK_PASSWORD, L"guess"), Click(IDOK),
       Check([](HWND dlg) {
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDOK)));
         EXPECT_EQ(Text(dlg, IDC_ASK_WAIT), L"请等待2秒后再试");
         EXPECT_EQ(Text(dlg, IDC_ASK_PASSWORD), L"");
       }),
       // A press that reaches the prompt during the wait sends nothing.
       Type(IDC_ASK_PASSWORD, L"again"), Click(IDOK),
       WaitFor([](HWND dlg) { return IsWindowEnabled(GetDlgItem(dlg, IDOK)) != FALSE; }),
       Check([](HWND dlg) { EXPECT_EQ(Text(dlg, IDC_ASK_WAIT), L""); }), Type(IDC_ASK_PASSWORD, L"right"),
       Click(IDOK)});
  run.Run();
  EXPECT_FALSE(run.timedOut);
  // Only two sends: the press during the 2 s wait added none, and the run went on only after OK
  // was enabled again.
  ASSERT_EQ(run.sent.size(), 2u);
  EXPECT_EQ(run.sent[0].password, L"guess");
  EXPECT_EQ(run.sent[1].password, L"right");
  ASSERT_GE(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0], L"密码错误");
  EXPECT_TRUE(run.granted);
}

TEST(AskTime, RefusedBeforeSendingOrByTheService) {
  struct Case {
    const char* what;
    const wchar_t* minutes;
    const wchar_t* password;
    GrantAnswer answer;
    size_t sends;
    const wchar_t* box;  // a part of the one box shown; null: none
  } cases[] = {
      {"no minutes", L"", L"pw", GrantAnswer(), 0, L"1到1440"},
      {"zero minutes", L"0", L"pw", GrantAnswer(), 0, L"1到1440"},
      {"more than a day", L"1441", L"pw", GrantAnswer(), 0, L"1到1440"},
      {"no password", L"30", L"", GrantAnswer(), 0, nullptr},
      {"no service", L"30", L"pw", Answer(GrantAnswer::kNoService), 1, L"无法连接到过滤服务"},
      {"the service failed", L"30", L"pw", Answer(GrantAnswer::kFailed), 1, L"加时没有成功"},
      {"a wait already running", L"30", L"pw", Answer(GrantAnswer::kWait, 5), 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cancel ends each run, because a refused press leaves the prompt open; an empty password is
    // refused without any box.
    PromptRun run({c.answer}, {Type(IDC_ASK_MINUTES, c.minutes), Type(IDC_ASK_PASSWORD, c.password), Click(IDOK),
                               Click(IDCANCEL)});
    run.Run();
    EXPECT_EQ(run.sent.size(), c.sends);
    EXPECT_FALSE(run.granted);
    if (c.box) {
      ASSERT_EQ(run.boxes.size(), 1u);
      EXPECT_NE(run.boxes[0].find(c.box), std::wstring::npos);
    } else {
      EXPECT_TRUE(run.boxes.empty());
    }
  }
}
