// Reading the record of time online (usagerecord.h): the minutes an account
// used on one day, taken in as the files grow (the library's count), and
// the history the activity page shows (minutes a day over 7 or 30 days, the
// sites of a day with their minutes). Every minute counts once however
// many processes wrote it; a damaged line is skipped alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/usagerecord.h"

namespace qv {

// One day's minutes of an account, and of one program of it.
class UsageTally {
 public:
  // A new day: [start, end) in UTC minutes (a local day: 1380 to 1500 of
  // them); programKey 0 counts no program. Forgets every minute.
  void Start(UtcMinute start, UtcMinute end, uint64_t programKey);
  // A usage file's bytes, as many as were added since the last look;
  // lines may be split across calls. One splitter per file.
  void Feed(RecordLines* lines, const char* data, size_t n);
  void Add(const RecordView& r);

  int Used() const { return used_; }
  int ProgramUsed() const { return programUsed_; }
  UtcMinute start() const { return start_; }
  UtcMinute end() const { return end_; }
  // Whether the minute is already counted for the account.
  bool Has(UtcMinute m) const;

 private:
  UtcMinute start_ = 0, end_ = 0;
  uint64_t programKey_ = 0;
  std::vector<uint64_t> all_, program_;
  int used_ = 0, programUsed_ = 0;
};

// The minutes online of an account over several days, from its usage files.
class UsageHistory {
 public:
  // A whole file's bytes (or a piece that ends where a line ends).
  void AddFile(const char* data, size_t n);
  // Minutes in each of the days, given as [start, end) in UTC minutes.
  struct Day {
    UtcMinute start, end;
  };
  std::vector<int> MinutesPerDay(const std::vector<Day>& days);

 private:
  std::vector<UtcMinute> minutes_;
  bool sorted_ = true;
};

// The sites of one day, each with the minutes it was reached in, most
// minutes first (then by name), from the day's site files.
struct SiteMinutes {
  std::string host;
  int minutes = 0;
};
class SiteHistory {
 public:
  void AddFile(const char* data, size_t n, UtcMinute start, UtcMinute end);
  std::vector<SiteMinutes> Sites() const;

 private:
  std::vector<std::pair<std::string, UtcMinute>> seen_;
};

}  // namespace qv
