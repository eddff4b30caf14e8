/*
 * Gives each main-window test a fresh pair of settings files, scripted message boxes and a
 * simulated catalogue, and runs a test body inside the dialog's own modal loop. RunModal stores
 * the body in file-scope state and arms a one-shot thread timer. When DoModal's loop dispatches
 * that timer, RunBody runs the body. SetUp swaps in a box hook and a catalogue, and TearDown puts
 * them back, so the two must run as a pair.
 */
#include "gbktest.h"
#include "mainwnd_fixture.h"

#include "settingsfiles.h"
#include "testutil.h"

#include "framework/msgbox.h"
#include "provider/filterprovider.h"
#include "settings/globals.h"
#include "settings/settingsfile.h"
#include "settings/settingstext.h"

namespace {
// Kept at file scope because a thread timer's callback gets no user pointer that could carry the
// body.
std::function<void()> g_body;
bool g_bodyRan = false;

// Kills the timer and empties g_body before running the body. Loops pumped inside the body, such
// as Pump or a message box, therefore cannot fire it a second time.
void CALLBACK RunBody(HWND, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(nullptr, id);
  auto body = std::move(g_body);
  g_body = nullptr;
  g_bodyRan = true;
  if (body) body();
}

std::string ReadRaw(bool backup) { return ReadFileBytes(backup ? BackupSettingsPath() : MainSettingsPath()); }
}  // namespace

void Click(HWND button) { ::SendMessageA(button, BM_CLICK, 0, 0); }

void MainWindowTest::SetUp() {
  g_bSettingsChanged = false;
  g_bPromptOpen = false;
  previousCatalogue = SetCatalogue(&catalogue);
  SetMessageBoxHook([this](const wchar_t* wideText, const wchar_t*, UINT) {
    const std::string text = ToGbk(wideText);
    // Every box's text is kept, even when no scripted answer is left, so tests can check each
    // prompt that was shown.
    boxTexts.push_back(text);
    if (boxAnswers.empty()) return IDCANCEL;
    int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
  });
  WriteDefaultSettings();
}

void MainWindowTest::TearDown() {
  SetMessageBoxHook(nullptr);
  SetCatalogue(previousCatalogue);
  g_installedPrograms.RemoveAll();
  g_chosenPrograms.RemoveAll();
}

void MainWindowTest::WriteSettings(const std::string& text) { ASSERT_TRUE(StoreSettingsText(text)); }

void MainWindowTest::WriteDefaultSettings() { WriteSettings(BuildDefaultSettingsText()); }

std::string MainWindowTest::MainFileBytes() { return ReadRaw(false); }
std::string MainWindowTest::BackupFileBytes() { return ReadRaw(true); }

std::vector<std::string> MainWindowTest::MainFileLines() {
  std::vector<std::string> lines;
  std::vector<char> buf(kSettingsCapacity);
  if (!ReadSettingsFile(MainSettingsPath().c_str(), buf.data(), buf.size())) return lines;
  std::string text = buf.data();
  size_t pos = 0;
  // Splits the text on CR LF. Text after the last pair becomes a final line, and a trailing pair
  // adds no empty line: "a\r\nb" gives {a, b}, and "a\r\n" gives {a}.
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

INT_PTR MainWindowTest::RunModal(TestMainDlg& dlg, std::function<void()> body) {
  g_body = std::move(body);
  g_bodyRan = false;
  ::SetTimer(nullptr, 0, 1, RunBody);
  INT_PTR result = dlg.DoModal();
  EXPECT_TRUE(g_bodyRan) << "the window ended before the test could drive it";
  // Cleared here too, so a body the window never ran cannot reach the next test.
  g_body = nullptr;
  return result;
}

void MainWindowTest::Pump() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (!AfxPreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
}
