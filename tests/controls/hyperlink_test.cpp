/*
 * Tests CHyperlink by subclassing a real STATIC child of a TestHost window and driving it with
 * sent and posted messages. Subclasses replace OpenLink or the registry lookup, so clicks and the
 * browser fallback can be checked without opening real pages. BoxRecorder hooks message boxes so
 * failure reports are captured instead of shown. Colours are read back by sending
 * WM_CTLCOLORSTATIC to the host with the link as the control. Pure functions, the error texts and
 * the browser command line, are checked from tables.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "gbktest.h"
#include "controls/hyperlink.h"
#include "framework/msgbox.h"
#include "uihost.h"

namespace {

// The control id of the link child. The second link in the setup test uses kLinkId + 1 so the two
// ids differ.
constexpr int kLinkId = 2001;

// A link whose opening is scripted, so colours can follow success or failure
// without starting a program.
class ScriptedLink : public CHyperlink {
 public:
  // Returned in place of a real open. Values above 32 count as opened in these tests, so the
  // default 42 makes a click succeed and marks the link visited.
  INT_PTR result = 42;
  std::vector<std::wstring> opened;
  // Records every target, so a test can check that one click opened exactly once and with the
  // control's text.
  INT_PTR OpenLink(const wchar_t* target, int) override {
    opened.push_back(target);
    return result;
  }
};

// A real OpenLink over a scripted registry.
class RegistryLink : public CHyperlink {
 public:
  std::map<std::wstring, std::wstring> keys;
  std::vector<std::wstring> asked;

 protected:
  // Answers lookups from keys and logs every key asked, in order. A test can then see how far
  // OpenLink's fallback got: first ".htm", then the class's shell\open\command.
  bool ReadClassesRootValue(const wchar_t* key, std::wstring* value) override {
    asked.push_back(key);
    auto it = keys.find(key);
    if (it == keys.end()) return false;
    *value = it->second;
    return true;
  }
};

// Records the boxes shown while it lives.
struct BoxRecorder {
  // One captured box: its text, its caption and the MB_ style flags it was shown with.
  struct Box {
    std::wstring text, caption;
    UINT type;
  };
  std::vector<Box> boxes;
  // The hook answers IDOK to every box, so nothing modal blocks the test. The destructor clears
  // the hook because the lambda captures this and must not outlive the recorder.
  BoxRecorder() {
    SetMessageBoxHook([this](const wchar_t* wideText, const wchar_t* wideCaption, UINT type) {
      boxes.push_back({wideText, wideCaption, type});
      return IDOK;
    });
  }
  ~BoxRecorder() { SetMessageBoxHook(nullptr); }
};

// A 4x4 memory canvas stands in for the paint DC. Its text colour is preset to RGB(7, 7, 7), so a
// handler that leaves the colour alone would show up as that value. The result is the brush the
// handler returns, given back through brush when asked, along with the background mode.
COLORREF LinkTextColour(HWND host, HWND link, LRESULT* brush = nullptr, int* bkMode = nullptr) {
  MemCanvas canvas(4, 4);
  ::SetTextColor(canvas.dc(), RGB(7, 7, 7));
  LRESULT r = ::SendMessageW(host, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.dc()),
                             reinterpret_cast<LPARAM>(link));
  if (brush) *brush = r;
  if (bkMode) *bkMode = ::GetBkMode(canvas.dc());
  return ::GetTextColor(canvas.dc());
}

// Posts a press and a release at client point (2, 2), then pumps, so the link takes them through
// its message queue as it would a real click.
void Click(HWND link) {
  ::PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  ::PostMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  Pump();
}

// Reads the LOGFONT of the control's current font. The underline state is judged from that font
// alone.
bool FontUnderlined(HWND h) {
  LOGFONTW lf = {};
  HFONT f = reinterpret_cast<HFONT>(::SendMessageW(h, WM_GETFONT, 0, 0));
  ::GetObjectW(f, sizeof(lf), &lf);
  return lf.lfUnderline != 0;
}

// The tool is looked up by the link window and id 1. wParam gives the buffer's capacity of 600
// units.
std::wstring ToolText(HWND tip, HWND link) {
  wchar_t buf[600] = {};
  TOOLINFOW ti = {};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = link;
  ti.uId = 1;
  ti.lpszText = buf;
  ::SendMessageW(tip, TTM_GETTEXTW, sizeof(buf) / sizeof(buf[0]), reinterpret_cast<LPARAM>(&ti));
  return buf;
}

// Each case pairs a shell result code with the fixed text after the common head. Codes with no
// text of their own, such as 1, 4 and -7, give "Unknown Error (n) occurred." with the number
// filled in.
TEST(Hyperlink, ErrorTexts) {
  const std::wstring head = L"Unable to open hyperlink:\n\n";
  struct Case {
    int code;
    const wchar_t* text;
  } cases[] = {
      {0, L"The operating system is out\nof memory or resources."},
      {2, L"The specified file was not found."},
      {3, L"The specified path was not found."},
      {5, L"The operating system denied\naccess to the specified file."},
      {8, L"There was not enough memory to complete the operation."},
      {11, L"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
      {26, L"A sharing violation occurred. "},
      {27, L"The filename association is\nincomplete or invalid."},
      {28, L"The DDE transaction could not\nbe completed because the request timed out."},
      {29, L"The DDE transaction failed."},
      {30, L"The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
      {31, L"There is no application associated\nwith the given filename extension."},
      {32, L"The specified dynamic-link library was not found."},
      {1, L"Unknown Error (1) occurred."},
      {4, L"Unknown Error (4) occurred."},
      {-7, L"Unknown Error (-7) occurred."},
  };
  for (const Case& c : cases) EXPECT_EQ(HyperlinkErrorText(c.code), head + c.text) << c.code;
}

// Results above 32 (42 and 33) count as opened: the link takes the visited colour and no box
// appears. Results of 32 and below, 0 included, leave it unvisited and show one exclamation box
// captioned "Halvenor" whose text is that code's error text.
TEST(Hyperlink, FailedClickBeepsReportsAndStaysUnvisited) {
  struct Case {
    INT_PTR result;
    bool visited;
    const wchar_t* box;  // null: no box
  } cases[] = {
      {42, true, nullptr},
      {33, true, nullptr},
      {2, false, L"Unable to open hyperlink:\n\nThe specified file was not found."},
      {31, false, L"Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension."},
      {32, false, L"Unable to open hyperlink:\n\nThe specified dynamic-link library was not found."},
      {0, false, L"Unable to open hyperlink:\n\nThe operating system is out\nof memory or resources."},
  };
  for (const Case& c : cases) {
    // Recorder, host and link are fresh for each case, so box counts and visited state never carry
    // over between rows.
    BoxRecorder boxes;
    TestHost host;
    HWND h = host.AddChild(L"STATIC", kLinkId, L"mailto:someone@example.com", SS_LEFT, 10, 10, 300, 20);
    ScriptedLink link;
    ASSERT_TRUE(link.SubclassWindow(h));
    link.result = c.result;
    Click(h);
    ASSERT_EQ(link.opened.size(), 1u) << c.result;
    EXPECT_EQ(link.opened[0], L"mailto:someone@example.com");
    EXPECT_EQ(link.IsVisited(), c.visited) << c.result;
    // The host must see no STN_CLICKED notification, even though subclassing sets SS_NOTIFY.
    EXPECT_EQ(host.Notifications(STN_CLICKED), 0) << L"the link keeps its click";
    if (c.box) {
      ASSERT_EQ(boxes.boxes.size(), 1u) << c.result;
      EXPECT_EQ(boxes.boxes[0].text, c.box);
      EXPECT_EQ(boxes.boxes[0].caption, L"Halvenor");
      EXPECT_EQ(boxes.boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
      EXPECT_EQ(LinkTextColour(host, h), CHyperlink::kLinkColor);
    } else {
      EXPECT_TRUE(boxes.boxes.empty()) << c.result;
      EXPECT_EQ(LinkTextColour(host, h), CHyperlink::kVisitedColor);
    }
  }
}

// Hover wins over visited: both hovered rows expect red, whatever the visited state. In every
// state the handler returns NULL_BRUSH with TRANSPARENT mode, so the parent's background shows
// through the text.
TEST(Hyperlink, ColourFollowsHoverAndVisited) {
  struct Case {
    const wchar_t* name;
    bool clickOk, hover;
    COLORREF colour;
  } cases[] = {
      {L"fresh", false, false, RGB(0, 0, 238)},
      {L"hovered", false, true, RGB(255, 0, 0)},
      {L"visited", true, false, RGB(85, 26, 139)},
      {L"visited and hovered", true, true, RGB(255, 0, 0)},
  };
  for (const Case& c : cases) {
    TestHost host;
    HWND h = host.AddChild(L"STATIC", kLinkId, L"http://example.com/", SS_LEFT, 10, 10, 300, 20);
    ScriptedLink link;
    ASSERT_TRUE(link.SubclassWindow(h));
    if (c.clickOk) Click(h);
    // Sent rather than posted, so the link is already in hover when the checks run.
    if (c.hover) ::SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(link.IsHover(), c.hover) << c.name;
    LRESULT brush = 0;
    int mode = 0;
    EXPECT_EQ(LinkTextColour(host, h, &brush, &mode), c.colour) << c.name;
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), ::GetStockObject(NULL_BRUSH)) << c.name;
    EXPECT_EQ(mode, TRANSPARENT) << c.name;
  }
}

// The real cursor is moved because leaving is detected with no WM_MOUSEMOVE arriving outside the
// control. Pumping for 250 ms gives that detection time to run; afterwards hover is off and the
// colour is back to kLinkColor.
TEST(Hyperlink, HoverEndsSoonAfterTheMouseLeaves) {
  TestHost host;
  HWND h = host.AddChild(L"STATIC", kLinkId, L"http://example.com/", SS_LEFT, 10, 10, 300, 20);
  ScriptedLink link;
  ASSERT_TRUE(link.SubclassWindow(h));
  RECT r;
  ::GetWindowRect(h, &r);
  ::SetCursorPos(r.left + 2, r.top + 2);
  ::SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  Pump(250);
  EXPECT_TRUE(link.IsHover()) << L"still over it";
  ::SetCursorPos(r.left + 2, r.bottom + 60);
  Pump(250);
  EXPECT_FALSE(link.IsHover());
  EXPECT_EQ(LinkTextColour(host, h), CHyperlink::kLinkColor);
}

// From the table: mode -1 underlines only while hovered, mode 1 always, and modes 0 and 2 never.
// Each mode is checked idle, hovered and after the cursor leaves.
TEST(Hyperlink, UnderlineModes) {
  struct Case {
    int mode;
    bool idle, hovered;
  } cases[] = {{-1, false, true}, {1, true, true}, {0, false, false}, {2, false, false}};
  for (const Case& c : cases) {
    TestHost host;
    HWND h = host.AddChild(L"STATIC", kLinkId, L"http://example.com/", SS_LEFT, 10, 10, 300, 20);
    ScriptedLink link;
    ASSERT_TRUE(link.SubclassWindow(h));
    link.SetUnderlineMode(c.mode);
    EXPECT_EQ(link.GetUnderlineMode(), c.mode);
    EXPECT_EQ(FontUnderlined(h), c.idle) << c.mode;
    RECT r;
    ::GetWindowRect(h, &r);
    ::SetCursorPos(r.left + 2, r.top + 2);
    ::SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(FontUnderlined(h), c.hovered) << c.mode;
    ::SetCursorPos(r.left + 2, r.bottom + 60);
    Pump(250);
    EXPECT_EQ(FontUnderlined(h), c.idle) << c.mode << L" after leaving";
  }
  // A mode set before the control is attached holds from the start.
  TestHost host;
  // The second half of the test sets the mode before SubclassWindow, so the underline must already
  // be in place once the control is attached.
  HWND h = host.AddChild(L"STATIC", kLinkId, L"x", SS_LEFT, 10, 10, 300, 20);
  ScriptedLink link;
  link.SetUnderlineMode(1);
  ASSERT_TRUE(link.SubclassWindow(h));
  EXPECT_TRUE(FontUnderlined(h));
}

// Subclassing adds SS_NOTIFY so the static reports clicks, fills an empty text from the target,
// and registers exactly one tooltip tool that shows the target.
TEST(Hyperlink, SubclassingSetsUpTheControl) {
  TestHost host;
  HWND h = host.AddChild(L"STATIC", kLinkId, L"", SS_LEFT, 10, 10, 300, 20);
  ScriptedLink link;
  link.SetLinkTarget(L"mailto:parent@example.com");
  ASSERT_TRUE(link.SubclassWindow(h));
  EXPECT_TRUE(::GetWindowLongPtrW(h, GWL_STYLE) & SS_NOTIFY);
  wchar_t text[100] = {};
  ::GetWindowTextW(h, text, sizeof(text) / sizeof(text[0]));
  EXPECT_STREQ(text, L"mailto:parent@example.com") << L"empty text takes the target";
  ASSERT_NE(link.GetToolTip(), nullptr);
  EXPECT_EQ(::SendMessageW(link.GetToolTip(), TTM_GETTOOLCOUNT, 0, 0), 1);
  EXPECT_EQ(ToolText(link.GetToolTip(), h), L"mailto:parent@example.com");
  // Changing the target after attachment updates the tooltip text.
  link.SetLinkTarget(L"http://example.org/");
  EXPECT_EQ(ToolText(link.GetToolTip(), h), L"http://example.org/");
  EXPECT_STREQ(text, L"mailto:parent@example.com");

  // An empty target takes the text.
  HWND h2 = host.AddChild(L"STATIC", kLinkId + 1, L"http://example.net/", SS_LEFT, 10, 40, 300, 20);
  ScriptedLink link2;
  ASSERT_TRUE(link2.SubclassWindow(h2));
  EXPECT_EQ(link2.GetLinkTarget(), L"http://example.net/");

  // The cursor: the hand when there is one, else the control leaves it alone.
  LRESULT r = ::SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(r != 0, link.GetLinkCursor() != nullptr);

  // The background is the button face.
  MemCanvas canvas(8, 8);
  // The canvas is first filled with RGB(1, 2, 3), so the sampled pixel shows whether WM_ERASEBKGND
  // really painted the button face over it.
  canvas.Fill(RGB(1, 2, 3));
  EXPECT_TRUE(::SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc()), 0));
  EXPECT_EQ(canvas.Pixel(3, 3), ::GetSysColor(COLOR_BTNFACE));
}

// After subclassing, the control shrinks to its text's extent in the underlined font, within one
// pixel. Left alignment keeps the original left edge, right alignment the right edge, and centring
// the middle: for the 20..320 rectangle that middle is x 170. SS_CENTERIMAGE keeps the vertical
// middle, here y 50; otherwise the top stays at 30.
TEST(Hyperlink, FitsItselfToItsText) {
  struct Case {
    const wchar_t* name;
    DWORD style;
  } cases[] = {{L"left", SS_LEFT}, {L"centre", SS_CENTER}, {L"right", SS_RIGHT},
               {L"centre image", SS_LEFT | SS_CENTERIMAGE}};
  const RECT before = {20, 30, 320, 70};
  for (const Case& c : cases) {
    TestHost host;
    HWND h = host.AddChild(L"STATIC", kLinkId, L"Contact us", c.style, before.left, before.top,
                           before.right - before.left, before.bottom - before.top);
    ScriptedLink link;
    ASSERT_TRUE(link.SubclassWindow(h));
    // The text measured in the underlined font.
    LOGFONTW lf = {};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(h, WM_GETFONT, 0, 0)), sizeof(lf), &lf);
    // The underlined font is measured because that is the font the fitted size is expected to
    // match.
    lf.lfUnderline = TRUE;
    HFONT f = ::CreateFontIndirectW(&lf);
    HDC dc = ::GetDC(h);
    HGDIOBJ old = ::SelectObject(dc, f);
    SIZE ext = {};
    ::GetTextExtentPoint32W(dc, L"Contact us", 10, &ext);
    ::SelectObject(dc, old);
    ::ReleaseDC(h, dc);
    ::DeleteObject(f);

    RECT r;
    ::GetWindowRect(h, &r);
    ::MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
    const int midX = (before.left + before.right) / 2, midY = (before.top + before.bottom) / 2;
    EXPECT_LE(std::abs((r.right - r.left) - ext.cx), 1) << c.name;
    EXPECT_LE(std::abs((r.bottom - r.top) - ext.cy), 1) << c.name;
    switch (c.style & SS_TYPEMASK) {
      case SS_CENTER: EXPECT_LE(std::abs((r.left + r.right) / 2 - midX), 1) << c.name; break;
      case SS_RIGHT: EXPECT_EQ(r.right, before.right) << c.name; break;
      default: EXPECT_EQ(r.left, before.left) << c.name; break;
    }
    if (c.style & SS_CENTERIMAGE)
      EXPECT_LE(std::abs((r.top + r.bottom) / 2 - midY), 1) << c.name;
    else
      EXPECT_EQ(r.top, before.top) << c.name;
  }
}

// The cases show the rule: the command is cut at the first quoted "%1" if there is one, otherwise
// at the first %1, and then a space and the target are appended. Everything after the cut is
// dropped, "-new" and the "0" of "%10" included. A command with no %1 just gets the space and
// target. The kept space before %1 plus the added one makes the double space.
TEST(Hyperlink, BrowserCommandLine) {
  struct Case {
    const wchar_t* command;
    const wchar_t* expected;
  } cases[] = {
      {L"\"C:\\Web\\browse.exe\" -nohome", L"\"C:\\Web\\browse.exe\" -nohome http://a.b/"},
      {L"\"C:\\Web\\browse.exe\" \"%1\"", L"\"C:\\Web\\browse.exe\"  http://a.b/"},
      {L"C:\\Web\\browse.exe %1", L"C:\\Web\\browse.exe  http://a.b/"},
      {L"C:\\Web\\browse.exe -url \"%1\" -new", L"C:\\Web\\browse.exe -url  http://a.b/"},
      {L"C:\\Web\\browse.exe %1 -alt \"%1\"", L"C:\\Web\\browse.exe %1 -alt  http://a.b/"},  // quoted one first
      {L"C:\\Web\\browse.exe %10", L"C:\\Web\\browse.exe  http://a.b/"},
      {L"\"C:\\网页\\浏览.exe\" \"%1\"", L"\"C:\\网页\\浏览.exe\"  http://a.b/"},
      {L"", L" http://a.b/"},
      {L"%1", L" http://a.b/"},
  };
  for (const Case& c : cases) {
    wchar_t out[kBrowserCommandCap];
    ASSERT_TRUE(BuildBrowserCommandLine(c.command, L"http://a.b/", out, sizeof(out) / sizeof(out[0]))) << c.command;
    EXPECT_STREQ(out, c.expected);
  }
}

// Guard units past kBrowserCommandCap are filled with one pattern; any change there means a write
// outside the allowed buffer. The third case fits because the command is cut at "%1" before its
// 600-unit tail, which is never copied.
TEST(Hyperlink, OverlongCommandLineIsRefusedWithinTheBuffer) {
  const std::wstring longCmd(400, 'c');
  struct Case {
    std::wstring command, target;
    bool fits;
  } cases[] = {
      {longCmd, std::wstring(118, 't'), true},   // 400 + space + 118 + terminator = 520
      {longCmd, std::wstring(119, 't'), false},
      {L"b.exe \"%1\"" + std::wstring(600, 'x'), L"http://a.b/", true},  // cut before the long tail
      {L"b.exe", std::wstring(1000, 't'), false},
      {std::wstring(700, 'c'), L"t", false},
  };
  for (const Case& c : cases) {
    wchar_t buf[kBrowserCommandCap + 16];
    std::wmemset(buf, 0x5A5A, sizeof(buf) / sizeof(buf[0]));
    bool ok = BuildBrowserCommandLine(c.command.c_str(), c.target.c_str(), buf, kBrowserCommandCap);
    EXPECT_EQ(ok, c.fits) << c.command.size() << L"+" << c.target.size();
    for (size_t i = kBrowserCommandCap; i < sizeof(buf) / sizeof(buf[0]); ++i)
      ASSERT_EQ(buf[i], 0x5A5A) << L"written past the buffer";
    if (ok) {
      EXPECT_LT(std::wcslen(buf), kBrowserCommandCap);
      // On success the target must end the built line.
      EXPECT_EQ(std::wstring(buf).substr(std::wcslen(buf) - c.target.size()), c.target);
    } else {
      // A refused build must leave an empty string, not a partial one.
      EXPECT_EQ(buf[0], '\0') << L"nothing half-built";
    }
  }
}

// The test browser is cmd.exe running "rem", which starts and exits doing nothing. The target has
// an extension no program answers for, so the shell open fails and the registry fallback runs. "No
// class" stops after the ".htm" lookup. The missing browser, the missing command and the 500-unit
// target all reach the command key but fail to open.
TEST(Hyperlink, OpenFallsBackToTheRegisteredBrowser) {
  wchar_t sysdir[MAX_PATH];
  ::GetSystemDirectoryW(sysdir, MAX_PATH);
  const std::wstring cmd = std::wstring(L"\"") + sysdir + L"\\cmd.exe\" /c rem \"%1\"";
  // No program answers for this, so the shell fails and the fallback runs.
  const std::wstring target = L"C:\\mg-no-such-folder\\page.mgnone";
  struct Case {
    const wchar_t* name;
    std::map<std::wstring, std::wstring> keys;
    std::wstring target;
    bool opens;
    bool reachesCommand;
  } cases[] = {
      {L"browser starts", {{L".htm", L"mgpage"}, {L"mgpage\\shell\\open\\command", cmd}}, target, true, true},
      {L"browser missing",
       {{L".htm", L"mgpage"}, {L"mgpage\\shell\\open\\command", L"\"C:\\mg-no-such\\browse.exe\" \"%1\""}},
       target, false, true},
      {L"no class", {}, target, false, false},
      {L"no command", {{L".htm", L"mgpage"}}, target, false, true},
      {L"too long", {{L".htm", L"mgpage"}, {L"mgpage\\shell\\open\\command", cmd}},
       L"C:\\mg-no-such-folder\\" + std::wstring(500, 'p'), false, true},
  };
  for (const Case& c : cases) {
    RegistryLink link;
    link.keys = c.keys;
    // SW_HIDE keeps any window the started command might open out of sight.
    INT_PTR r = link.OpenLink(c.target.c_str(), SW_HIDE);
    EXPECT_EQ(r > 32, c.opens) << c.name << L" " << r;
    ASSERT_GE(link.asked.size(), 1u) << c.name;
    EXPECT_EQ(link.asked[0], L".htm") << c.name;
    EXPECT_EQ(link.asked.size() == 2 && link.asked[1] == L"mgpage\\shell\\open\\command", c.reachesCommand) << c.name;
  }
}

}  // namespace
