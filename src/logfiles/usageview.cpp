/*
 * Turns the per-account record files of the log folder into two views: minutes online per local
 * day, and the sites of one day. RecordFilesAmong parses the folder's names into RecordFile
 * entries. LastLocalDays gives the day ranges. UsageOfDays and SitesOfDay read only the files
 * whose UTC day overlaps those ranges, each through a ReadRecordFile callback. FolderNames and
 * FolderReader supply the names and that callback for a real folder. Minutes are kept as one bit
 * each in MinuteSet, so a minute written several times, or in several files, counts once.
 */
#include "logfiles/usageview.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "framework/widetext.h"

std::vector<RecordFile> RecordFilesAmong(const std::vector<std::string>& names) {
  std::vector<RecordFile> out;
  for (const std::string& name : names) {
    RecordFile f;
    int y, m, d;
    if (!qv::ParseRecordFileName(name, &f.kind, &y, &m, &d, &f.sid)) continue;
    f.name = name;
    f.utcDay = qv::DayNumber(y, m, d);
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<qv::LocalDay> LastLocalDays(const ZoneRule& zone, qv::UtcSeconds now, int count) {
  std::vector<qv::LocalDay> days;
  if (count <= 0) return days;
  days.resize(static_cast<size_t>(count));
  qv::LocalDay d = qv::LocalDayAt(zone, now);
  // Walks backward from today's local day. The last slot gets today, and each earlier slot gets
  // the day found by stepping one second before the following day's start, so days of unequal
  // length are handled.
  for (int i = count - 1; i >= 0; --i) {
    days[static_cast<size_t>(i)] = d;
    // The second before a day's first is the day before's.
    if (i > 0) d = qv::LocalDayAt(zone, d.start - 1);
  }
  return days;
}

namespace {

// Whether a file of the UTC day can hold minutes of [start, end) (seconds).
bool Touches(const RecordFile& f, qv::UtcSeconds start, qv::UtcSeconds end) {
  // For example, utcDay 2 covers [172800, 259200). The file is kept when that span overlaps the
  // half-open range asked for.
  const qv::UtcSeconds from = f.utcDay * 86400, to = from + 86400;
  return from < end && start < to;
}

// One bit a minute over [start, end).
class MinuteSet {
 public:
  // An end before start gives an empty set. The word count rounds up: a 1440-minute day needs
  // (1440+63)/64 = 23 words.
  MinuteSet(qv::UtcMinute start, qv::UtcMinute end)
      : start_(start), end_(end > start ? end : start), bits_(static_cast<size_t>((end_ - start_ + 63) / 64), 0) {}
  void Add(qv::UtcMinute m) {
    if (m < start_ || m >= end_) return;
    const qv::UtcMinute i = m - start_;
    bits_[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
  }
  bool Has(qv::UtcMinute m) const {
    if (m < start_ || m >= end_) return false;
    const qv::UtcMinute i = m - start_;
    return (bits_[static_cast<size_t>(i / 64)] >> (i % 64)) & 1;
  }
  // Counts the set minutes in [from, to), clipped to the set's own range.
  int Count(qv::UtcMinute from, qv::UtcMinute to) const {
    int n = 0;
    for (qv::UtcMinute m = std::max(from, start_); m < std::min(to, end_); ++m) {
      const qv::UtcMinute i = m - start_;
      // A whole empty or full word at a time where the range allows.
      if (i % 64 == 0 && m + 64 <= to && m + 64 <= end_) {
        n += __builtin_popcountll(bits_[static_cast<size_t>(i / 64)]);
        m += 63;
        continue;
      }
      n += (bits_[static_cast<size_t>(i / 64)] >> (i % 64)) & 1;
    }
    return n;
  }

 private:
  qv::UtcMinute start_, end_;
  std::vector<uint64_t> bits_;
};

}  // namespace

std::vector<AccountUsage> UsageOfDays(const std::vector<RecordFile>& files, const std::vector<qv::LocalDay>& days,
                                      const ReadRecordFile& read) {
  std::vector<AccountUsage> out;
  if (days.empty()) return out;
  const qv::UtcSeconds start = days.front().start, end = days.back().end;
  std::map<std::string, MinuteSet> sets;
  std::string bytes;
  for (const RecordFile& f : files) {
    if (f.kind != qv::RecordKind::kUsage || !Touches(f, start, end)) continue;
    auto it = sets.find(f.sid);
    // Minutes are rounded outward: end rounds up, so a range ending partway through a minute still
    // includes that minute. The set is created before the read, so an account whose file cannot be
    // read still appears, with zero minutes.
    if (it == sets.end()) it = sets.emplace(f.sid, MinuteSet(start / 60, (end + 59) / 60)).first;
    bytes.clear();
    if (!read(f.name, &bytes)) continue;
    MinuteSet& set = it->second;
    // Many programs write each minute: a line whose minute is counted
    // already can add nothing, so only the others are checked whole.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
      const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!lf) break;  // a last line without its end is on its way
      const size_t n = static_cast<size_t>(lf - p);
      qv::UtcMinute m = 0;
      size_t i = 2;
      // Fast path: this reads up to ten digits after a leading "U ". With "U 28000000 ...", m
      // becomes 28000000 and i stops at the space. If that minute is already set, the full parse
      // is skipped. A line with no digits, or with no space after them, is always parsed in full.
      // Requiring n > 12 keeps p[i] inside the line.
      if (n > 12 && p[0] == 'U' && p[1] == ' ') {
        while (i < 12 && p[i] >= '0' && p[i] <= '9') m = m * 10 + (p[i++] - '0');
      }
      if (i == 2 || p[i] != ' ' || !set.Has(m)) {
        qv::RecordView r;
        if (qv::ParseRecordLine(p, n, &r) && r.kind == qv::RecordKind::kUsage) set.Add(r.minute);
      }
      p = lf + 1;
    }
  }
  // std::map iterates in key order, which gives the output its order by SID.
  for (const auto& s : sets) {
    AccountUsage a;
    a.sid = s.first;
    for (const qv::LocalDay& d : days) a.minutes.push_back(s.second.Count(d.start / 60, (d.end + 59) / 60));
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<qv::SiteMinutes> SitesOfDay(const std::vector<RecordFile>& files, const std::string& sid,
                                        const qv::LocalDay& day, const ReadRecordFile& read) {
  qv::SiteHistory history;
  std::string bytes;
  for (const RecordFile& f : files) {
    // Only site files of this account whose UTC day overlaps the local day are read. AddFile is
    // given the day's minute range, rounded as in UsageOfDays.
    if (f.kind != qv::RecordKind::kSite || f.sid != sid || !Touches(f, day.start, day.end)) continue;
    bytes.clear();
    if (read(f.name, &bytes)) history.AddFile(bytes.data(), bytes.size(), day.start / 60, (day.end + 59) / 60);
  }
  return history.Sites();
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(WideFromUtf8(folder + "\\*.txt").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(Utf8FromWide(found.cFileName));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

ReadRecordFile FolderReader(const std::string& folder) {
  return [folder](const std::string& name, std::string* bytes) {
    // The sharing flags let other processes keep appending to the file, or delete it, while it is
    // read.
    HANDLE h = CreateFileW(WideFromUtf8(folder + "\\" + name).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(h, &size) != FALSE;
    if (ok) {
      LONGLONG n = size.QuadPart;
      if (n > kMaxRecordFileBytes) {
        // The newest end; the line cut at its start is skipped as damaged.
        LARGE_INTEGER at;
        at.QuadPart = n - kMaxRecordFileBytes;
        ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != FALSE;
        n = kMaxRecordFileBytes;
      }
      bytes->resize(ok ? static_cast<size_t>(n) : 0);
      size_t got = 0;
      while (ok && got < bytes->size()) {
        // ReadFile takes a DWORD count, so a large file is read in pieces of at most 16 MiB. A
        // zero-byte read ends the loop at end of file.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes->size() - got, 16u << 20));
        DWORD chunk = 0;
        if (!ReadFile(h, &(*bytes)[got], want, &chunk, nullptr) || chunk == 0) break;
        got += chunk;
      }
      bytes->resize(got);  // a file that shrank meanwhile: what was read
    }
    CloseHandle(h);
    // A short read still answers true with the bytes obtained. It answers false only if the size
    // or the seek failed.
    return ok;
  };
}

std::wstring MinutesText(int minutes) {
  // 65 gives "1小时5分钟". 120 gives "2小时" with no minute part. A negative count is shown as 0分钟.
  if (minutes < 0) minutes = 0;
  if (minutes < 60) return std::to_wstring(minutes) + L"分钟";
  std::wstring text = std::to_wstring(minutes / 60) + L"小时";
  if (minutes % 60) text += std::to_wstring(minutes % 60) + L"分钟";
  return text;
}
