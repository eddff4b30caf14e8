// The activity page over 30 days of heavy use (300,000 log lines in 30 daily
// files) against a bare read and split of the same files in the same run:
// each file read whole with one ReadFile, cut into lines at LF and each line
// into its fields at the tabs. The page's figures, from its first showing
// (it then reads the log) and from "查看日志" (View log) on a page already
// showing rows: until the first screen of rows is drawn, until every row is
// in, and the longest the page goes without answering meanwhile.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "answerprobe.h"
#include "benchtime.h"
#include "filter/blocklog.h"
#include "logfiles/activitylog.h"
#include "pages/logdlg.h"
#include "resource.h"

namespace {

constexpr int kDays = 30;
constexpr int kLinesPerDay = 10000;

void RemoveFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  RemoveDirectoryA(folder.c_str());
}

// A month of a heavy user's blocks: many programs, many sites, every reason.
size_t WriteMonth(const std::string& folder) {
  static const char* const kPrograms[] = {
      "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
      "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
      "C:\\Program Files\\Mozilla Firefox\\firefox.exe",
      "C:\\Program Files\\Tencent\\WeChat\\WeChat.exe",
      "C:\\Users\\\xD0\xA1\xC3\xF7\\AppData\\Local\\Discord\\app-1.0.9163\\Discord.exe",
      "C:\\Users\\\xD0\xA1\xC3\xF7\\AppData\\Local\\Roblox\\Versions\\version-5e1f\\RobloxPlayerBeta.exe",
      "C:\\Program Files (x86)\\Steam\\steam.exe"};
  static const char* const kReasons[] = {"popup", "video", "adult", "site", "chat", "time", "program", "bypass"};
  // Two children's accounts and the system's, as the filter names them.
  static const char* const kAccounts[] = {"S-1-5-21-1004336348-1177238915-682003330-1001\tPC\\\xD0\xA1\xC3\xF7",
                                          "S-1-5-21-1004336348-1177238915-682003330-1002\tPC\\\xD0\xA1\xBA\xEC",
                                          "S-1-5-18\tNT AUTHORITY\\SYSTEM"};
  SYSTEMTIME now;
  GetLocalTime(&now);
  const long today = qv::BlockLog::DaysFromCivil(now.wYear, now.wMonth, now.wDay);
  unsigned seed = 1;
  size_t bytes = 0;
  for (int ago = 0; ago < kDays; ++ago) {
    ActivityRow day;
    day.day = static_cast<int32_t>(today - ago);
    const std::string date = DayText(day.day);
    std::string text;
    text.reserve(kLinesPerDay * 120);
    for (int i = 0; i < kLinesPerDay; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int second = static_cast<int>(static_cast<long long>(i) * 86399 / kLinesPerDay);
      const char* reason = kReasons[(seed >> 8) % 8];
      char line[512];
      char site[96];
      if (!strcmp(reason, "time") || !strcmp(reason, "program"))
        snprintf(site, sizeof site, "198.51.100.%u:443", (seed >> 12) % 250);
      else
        snprintf(site, sizeof site, "cdn%u.site%u.example.com", (seed >> 20) % 8, (seed >> 12) % 2000);
      snprintf(line, sizeof line, "%s %02d:%02d:%02d\t%s\t%s\t%s\t%s\t%s\r\n", date.c_str(), second / 3600,
               second / 60 % 60, second % 60, kPrograms[(seed >> 16) % 7], reason, site,
               !strcmp(reason, "adult") ? "words:porn+tube" : "", kAccounts[(seed >> 24) % 3]);
      text += line;
    }
    const std::string name = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
    HANDLE h = CreateFileA((folder + "\\mossgrave-" + name + ".log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
    bytes += put;
  }
  return bytes;
}

// The bare work: every file read whole, cut into lines and fields.
double BareReadAndSplit(const std::string& folder, size_t* lines) {
  const double t0 = Now();
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\mossgrave-*.log").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do names.emplace_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
  }
  size_t count = 0, fields = 0;
  std::vector<char> buffer;
  for (const std::string& name : names) {
    HANDLE h = CreateFileA((folder + "\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    LARGE_INTEGER size;
    GetFileSizeEx(h, &size);
    buffer.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    CloseHandle(h);
    const char* p = buffer.data();
    const char* end = p + got;
    while (p < end) {
      const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!lf) break;
      for (const char* f = p; (f = static_cast<const char*>(memchr(f, '\t', static_cast<size_t>(lf - f)))); ++f)
        ++fields;
      ++count;
      p = lf + 1;
    }
  }
  *lines = count + (fields == 0 ? 1 : 0);  // the fields are used, so the split is not left out
  return Now() - t0;
}

struct ViewFigures {
  double firstRows = 0, firstScreen = 0, allRows = 0, longestSilence = 0;
  size_t rows = 0;
};

// From the moment the page is shown (it then reads the log, as when the
// parent picks it), or from "查看日志" on a page already showing rows.
ViewFigures TimeView(CLogDlg& page, bool refresh) {
  HWND list = page.GetDlgItem(IDC_LOG_LIST);
  ViewFigures f;
  CAnswerProbe probe(page);
  probe.ResetGap();
  const double t0 = Now();
  if (refresh) {
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_LOG_VIEW, BN_CLICKED), 0);
  } else {
    page.ShowWindow(SW_SHOW);
  }
  while (page.AwaitsFirstRows() || (!refresh && !page.IsReading() && page.Log().Total() == 0)) {
    PumpOne();
    Sleep(0);
  }
  f.firstRows = Now() - t0;
  ::UpdateWindow(list);  // the first screen drawn
  f.firstScreen = Now() - t0;
  while (page.IsReading()) {
    PumpOne();
    Sleep(0);
  }
  ::UpdateWindow(list);
  f.allRows = Now() - t0;
  f.longestSilence = probe.LongestGap();
  f.rows = static_cast<size_t>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  return f;
}

}  // namespace

void BenchLogView() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "mossgrave_bench_log";
  RemoveFolder(folder);
  CreateDirectoryA(folder.c_str(), nullptr);
  const size_t bytes = WriteMonth(folder);
  printf("activity log: %d files, %d lines, %.1f MB\n", kDays, kDays * kLinesPerDay, bytes / 1048576.0);

  HWND host = CreateWindowExA(0, "STATIC", "bench host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  CWnd hostWnd;
  hostWnd.m_hWnd = host;
  size_t lines = 0;
  BareReadAndSplit(folder, &lines);  // the files in the system's cache, for both sides
  const char* roundsText = getenv("MOSSGRAVE_BENCH_LOG_ROUNDS");
  const int rounds = roundsText ? std::max(1, atoi(roundsText)) : 5;
  std::vector<double> opens, refreshes, alls, bares;
  double silence = 0;
  size_t rows = 0;
  for (int round = 0; round < rounds; ++round) {
    // A page as the settings window makes it, shown for the first time.
    CLogDlg page;
    page.SetLogFolder(folder);
    page.Create(IDD_LOG, &hostWnd);
    page.MoveWindow(10, 10, 455, 385);
    Pump();
    const ViewFigures open = TimeView(page, false);
    const double bare = BareReadAndSplit(folder, &lines);
    const ViewFigures again = TimeView(page, true);
    if (getenv("MOSSGRAVE_BENCH_VERBOSE"))
      printf("  round %d: opened: first rows %.1f ms, drawn %.1f ms, all %.1f ms (silence %.1f ms); "
             "again: drawn %.1f ms, all %.1f ms (silence %.1f ms); bare %.1f ms\n",
             round, open.firstRows * 1e3, open.firstScreen * 1e3, open.allRows * 1e3, open.longestSilence * 1e3,
             again.firstScreen * 1e3, again.allRows * 1e3, again.longestSilence * 1e3, bare * 1e3);
    opens.push_back(open.firstScreen);
    refreshes.push_back(again.firstScreen);
    alls.push_back(open.allRows);
    bares.push_back(bare);
    silence = std::max({silence, open.longestSilence, again.longestSilence});
    rows = open.rows;
  }
  const double open = Median(opens), again = Median(refreshes), all = Median(alls), bare = Median(bares);
  printf("activity page: first screen after %6.1f ms when opened, %.1f ms after View log; all %zu rows in after "
         "%.1f ms; longest silence %.1f ms\n",
         open * 1e3, again * 1e3, rows, all * 1e3, silence * 1e3);
  printf("bare read and split:             %6.1f ms (%zu lines)\n", bare * 1e3, lines);
  printf("ratio page / bare read and split: first screen %.2f (after View log %.2f), all rows %.2f (median of %d)\n",
         bare > 0 ? open / bare : 0.0, bare > 0 ? again / bare : 0.0, bare > 0 ? all / bare : 0.0, rounds);
  hostWnd.m_hWnd = nullptr;
  DestroyWindow(host);
  RemoveFolder(folder);
}
