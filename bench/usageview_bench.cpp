// The usage view of the activity page over 30 days of heavy use against a
// bare read of the same files in the same run: each record file read whole
// with one ReadFile and cut into lines at LF. The view's figure runs from
// its making until its chart of 30 days is drawn (into a bitmap, as the
// screen would get it): it reads the month's files, counts each account's
// minutes, and the sites of its day. Showing the window is the system's
// part and is reported apart: under Wine without a window manager it is a
// wait of its own.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchtime.h"
#include "filter/usagerecord.h"
#include "logfiles/usageview.h"
#include "pages/usagedlg.h"
#include "resource.h"

namespace {

constexpr int kDays = 31;
constexpr int kHours = 16;     // online a day
constexpr int kPrograms = 12;  // each writing every minute it is online
const char* const kAccounts[] = {"S-1-5-21-1004336348-1177238915-682003330-1001",
                                 "S-1-5-21-1004336348-1177238915-682003330-1002"};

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

size_t PutFile(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD put = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
  return put;
}

// A month up to now of two children online 16 hours a day with 12
// programs each, and a site a minute.
size_t WriteMonth(const std::string& folder, qv::UtcSeconds now, size_t* files) {
  const int64_t today = now / 86400;
  size_t bytes = 0;
  *files = 0;
  for (int ago = 0; ago < kDays; ++ago) {
    const int64_t day = today - ago;
    const qv::LocalTime date = qv::UtcTimeOf(day * 86400);
    for (const char* sid : kAccounts) {
      std::string usage, sites;
      usage.reserve(kHours * 60 * kPrograms * 48);
      for (int m = 0; m < kHours * 60; ++m) {
        const qv::UtcMinute minute = day * 1440 + 6 * 60 + m;
        for (uint64_t p = 1; p <= kPrograms; ++p) usage += qv::UsageRecord(minute, p * 0x9E3779B97F4A7C15ull);
        char host[64];
        snprintf(host, sizeof host, "cdn%d.site%d.example.com", m % 4, m % 97);
        sites += qv::SiteRecord(minute, host, strlen(host));
      }
      bytes += PutFile(folder + "\\" + qv::RecordFileName(qv::RecordKind::kUsage, date.year, date.month, date.day, sid),
                         usage);
      bytes += PutFile(folder + "\\" + qv::RecordFileName(qv::RecordKind::kSite, date.year, date.month, date.day, sid),
                         sites);
      *files += 2;
    }
  }
  return bytes;
}

// The bare work: every record file read whole and cut into lines.
double BareRead(const std::string& folder, size_t* lines) {
  const double t0 = Now();
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*.txt").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do names.emplace_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
  }
  size_t count = 0;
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
      ++count;
      p = lf + 1;
    }
  }
  *lines = count;
  return Now() - t0;
}

}  // namespace

void BenchUsageView() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "mossgrave_bench_usage";
  RemoveFolder(folder);
  CreateDirectoryA(folder.c_str(), nullptr);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const qv::UtcSeconds now = static_cast<qv::UtcSeconds>(
      (((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) - 116444736000000000ull) / 10000000ull);
  size_t files = 0;
  const size_t bytes = WriteMonth(folder, now, &files);
  printf("usage records: %zu files, %.1f MB\n", files, bytes / 1048576.0);

  HWND host = CreateWindowExA(0, "STATIC", "bench host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  CWnd hostWnd;
  hostWnd.m_hWnd = host;
  size_t lines = 0;
  BareRead(folder, &lines);  // the files in the system's cache, for both sides
  const char* roundsText = getenv("MOSSGRAVE_BENCH_USAGE_ROUNDS");
  const int rounds = roundsText ? std::max(1, atoi(roundsText)) : 5;
  std::vector<double> views, bares, shows;
  int minutes = 0;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 1200, 600);
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (getenv("MOSSGRAVE_BENCH_VERBOSE")) {
    const double a = Now();
    const std::vector<RecordFile> files = RecordFilesAmong(FolderNames(folder));
    const double b = Now();
    const std::vector<qv::LocalDay> days = LastLocalDays(ZoneRule(), now, 30);
    const std::vector<AccountUsage> usage = UsageOfDays(files, days, FolderReader(folder));
    const double c = Now();
    std::string bytes;
    size_t total = 0;
    for (const RecordFile& f : files) {
      FolderReader(folder)(f.name, &bytes);
      total += bytes.size();
    }
    const double d = Now();
    printf("  listing %.1f ms, counting %.1f ms (%zu accounts), reading alone %.1f ms (%zu bytes)\n", (b - a) * 1e3,
           (c - b) * 1e3, usage.size(), (d - c) * 1e3, total);
  }
  for (int round = 0; round < rounds; ++round) {
    const double t0 = Now();
    CUsageDlg view(folder, nullptr, nullptr);
    view.SetClock(ZoneRule(), now);
    view.SetFirstAccount(kAccounts[0]);
    view.Create(IDD_USAGE, &hostWnd);
    ::SendDlgItemMessageW(view, IDC_USAGE_PERIOD, CB_SETCURSEL, 1, 0);
    ::SendMessageW(view, WM_COMMAND, MAKEWPARAM(IDC_USAGE_PERIOD, CBN_SELCHANGE), 0);
    ::SendMessageW(view.GetDlgItem(IDC_USAGE_CHART), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    const double t = Now() - t0;
    view.ShowWindow(SW_SHOW);
    ::UpdateWindow(view);
    shows.push_back(Now() - t0 - t);
    const double bare = BareRead(folder, &lines);
    minutes = 0;
    for (int m : view.Chart().Minutes()) minutes += m;
    if (getenv("MOSSGRAVE_BENCH_VERBOSE"))
      printf("  round %d: view %.1f ms, bare %.1f ms\n", round, t * 1e3, bare * 1e3);
    views.push_back(t);
    bares.push_back(bare);
    view.DestroyWindow();
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  const double view = Median(views), bare = Median(bares);
  printf("usage view of 30 days:  drawn after %6.1f ms (%d minutes charted); the system's showing of the window "
         "then %.1f ms\n",
         view * 1e3, minutes, Median(shows) * 1e3);
  printf("bare read of the files:             %6.1f ms (%zu lines)\n", bare * 1e3, lines);
  printf("ratio usage view / bare read: %.2f (median of %d)\n", bare > 0 ? view / bare : 0.0, rounds);
  hostWnd.m_hWnd = nullptr;
  DestroyWindow(host);
  RemoveFolder(folder);
}
