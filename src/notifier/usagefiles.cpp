/*
 * Finds the shared record folder and counts an account's minutes today from its usage record
 * files. UsedToday rebuilds its file list and restarts the tally whenever the account changes or
 * now falls outside the cached local day. Otherwise it keeps each file's read offset and line
 * state, so every call feeds only the bytes added since the previous call into the one UsageTally.
 */
#include "notifier/usagefiles.h"

#include "filter/blocklog.h"
#include "filter/usagerecord.h"

namespace notifier {
namespace {

// Widens each byte to one wide character, which is correct only for ASCII text.
std::wstring WideAscii(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

std::wstring RecordFolder() {
  wchar_t base[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"ProgramData", base, MAX_PATH);
  // A result of MAX_PATH or more is the size needed, not a copy, so it counts as a failure like 0.
  if (n == 0 || n >= MAX_PATH) n = GetEnvironmentVariableW(L"ALLUSERSPROFILE", base, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  return std::wstring(base, n) + L"\\" + WideAscii(qv::BlockLog::kFolderUnderProgramData);
}

int CUsageFiles::UsedToday(const std::string& sid, const ZoneRule& zone, qv::UtcSeconds now) {
  if (!started_ || sid != sid_ || now < day_.start || now >= day_.end) {
    sid_ = sid;
    day_ = qv::LocalDayAt(zone, now);
    // The tally works in minutes: the start rounds down and the end rounds up, so an end of 3630 s
    // becomes minute 61.
    tally_.Start(day_.start / 60, (day_.end + 59) / 60, 0);
    files_.clear();
    // Files are per UTC date: the local day touches two, or three.
    for (qv::UtcSeconds d = day_.start - day_.start % 86400; d < day_.end; d += 86400) {
      const qv::LocalTime t = qv::UtcTimeOf(d);
      File f;
      f.path = folder_ + L"\\" + WideAscii(qv::RecordFileName(qv::RecordKind::kUsage, t.year, t.month, t.day, sid));
      files_.push_back(std::move(f));
    }
    started_ = true;
  }
  // Checked after the rebuild, so with no folder the day state is still set up and the result is
  // 0.
  if (folder_.empty()) return 0;
  std::vector<char> buf(64 * 1024);
  for (File& f : files_) {
    HANDLE h = CreateFileW(f.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(h, &size)) {
      const ULONGLONG total = static_cast<ULONGLONG>(size.QuadPart);
      // A file that shrank was replaced: read it from its start again; what
      // was counted stays counted.
      if (total < f.offset) {
        f.offset = 0;
        f.lines.Reset();
      }
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(f.offset);
      // The megabyte limit applies to each file on each call; what is left stays after f.offset
      // and is read on later calls.
      ULONGLONG budget = 1024 * 1024;
      if (total > f.offset && SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
        while (f.offset < total && budget > 0) {
          const DWORD want = static_cast<DWORD>(total - f.offset < buf.size() ? total - f.offset : buf.size());
          DWORD got = 0;
          // A read error or zero bytes ends this file for now; the next call resumes at f.offset.
          if (!ReadFile(h, buf.data(), want, &got, nullptr) || got == 0) break;
          // Each file passes its own lines state, so a line split between chunks or between calls
          // is carried over for that file.
          tally_.Feed(&f.lines, buf.data(), got);
          f.offset += got;
          budget = budget > got ? budget - got : 0;
        }
      }
    }
    CloseHandle(h);
  }
  return tally_.Used();
}

}  // namespace notifier
