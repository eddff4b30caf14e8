#include "filter/usagetally.h"

#include <algorithm>

namespace qv {
namespace {

// The longest local day, with room: a day across a change to standard time
// has 25 hours.
constexpr UtcMinute kMaxDayMinutes = 26 * 60;

// Whole lines of a file's bytes; a last line without its LF is on its way
// and waits.
template <typename F>
void EachLine(const char* data, size_t n, F f) {
  RecordLines lines;
  lines.Feed(data, n, f);
}

}  // namespace

void UsageTally::Start(UtcMinute start, UtcMinute end, uint64_t programKey) {
  if (end < start) end = start;
  if (end - start > kMaxDayMinutes) end = start + kMaxDayMinutes;
  start_ = start;
  end_ = end;
  programKey_ = programKey;
  const size_t words = static_cast<size_t>((end - start + 63) / 64);
  all_.assign(words, 0);
  program_.assign(programKey ? words : 0, 0);
  used_ = programUsed_ = 0;
}

bool UsageTally::Has(UtcMinute m) const {
  if (m < start_ || m >= end_) return false;
  const UtcMinute i = m - start_;
  return (all_[static_cast<size_t>(i / 64)] >> (i % 64)) & 1;
}

void UsageTally::Add(const RecordView& r) {
  if (r.kind != RecordKind::kUsage || r.minute < start_ || r.minute >= end_) return;
  const UtcMinute i = r.minute - start_;
  const uint64_t bit = uint64_t{1} << (i % 64);
  uint64_t& word = all_[static_cast<size_t>(i / 64)];
  if (!(word & bit)) {
    word |= bit;
    ++used_;
  }
  if (programKey_ && r.programKey == programKey_) {
    uint64_t& own = program_[static_cast<size_t>(i / 64)];
    if (!(own & bit)) {
      own |= bit;
      ++programUsed_;
    }
  }
}

void UsageTally::Feed(RecordLines* lines, const char* data, size_t n) {
  lines->Feed(data, n, [this](const char* line, size_t len) {
    RecordView r;
    if (ParseRecordLine(line, len, &r)) Add(r);
  });
}

void UsageHistory::AddFile(const char* data, size_t n) {
  EachLine(data, n, [this](const char* line, size_t len) {
    RecordView r;
    if (!ParseRecordLine(line, len, &r) || r.kind != RecordKind::kUsage) return;
    if (!minutes_.empty() && r.minute < minutes_.back()) sorted_ = false;
    minutes_.push_back(r.minute);
  });
}

std::vector<int> UsageHistory::MinutesPerDay(const std::vector<Day>& days) {
  if (!sorted_) std::sort(minutes_.begin(), minutes_.end());
  sorted_ = true;
  minutes_.erase(std::unique(minutes_.begin(), minutes_.end()), minutes_.end());
  std::vector<int> out;
  out.reserve(days.size());
  for (const Day& d : days) {
    const auto from = std::lower_bound(minutes_.begin(), minutes_.end(), d.start);
    const auto to = std::lower_bound(from, minutes_.end(), d.end > d.start ? d.end : d.start);
    out.push_back(static_cast<int>(to - from));
  }
  return out;
}

void SiteHistory::AddFile(const char* data, size_t n, UtcMinute start, UtcMinute end) {
  EachLine(data, n, [&](const char* line, size_t len) {
    RecordView r;
    if (!ParseRecordLine(line, len, &r) || r.kind != RecordKind::kSite || r.minute < start || r.minute >= end)
      return;
    seen_.emplace_back(std::string(r.host, r.hostLength), r.minute);
  });
}

std::vector<SiteMinutes> SiteHistory::Sites() const {
  std::vector<std::pair<std::string, UtcMinute>> all = seen_;
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<SiteMinutes> out;
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j].first == all[i].first) ++j;
    out.push_back({all[i].first, static_cast<int>(j - i)});
    i = j;
  }
  std::sort(out.begin(), out.end(), [](const SiteMinutes& a, const SiteMinutes& b) {
    return a.minutes != b.minutes ? a.minutes > b.minutes : a.host < b.host;
  });
  return out;
}

}  // namespace qv
