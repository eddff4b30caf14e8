/*
 * Holds the activity rows, the names they refer to by index in names_, and the indices of the rows
 * passing the current filter. Append adds a batch and updates shown_ and the per-name site and
 * program counts row by row. SetFilter rebuilds them over all rows, and Top ranks the counts. The
 * filter names an account by string, and the string is resolved to an account id as rows arrive.
 */
#include "logfiles/activitylog.h"

#include <algorithm>
#include <cstdio>

ActivityFilter FilterFor(DayChoice day, qv::Reason reason, int32_t today) {
  ActivityFilter f;
  f.reason = reason;
  switch (day) {
    case DayChoice::kToday: f.fromDay = f.toDay = today; break;
    case DayChoice::kYesterday: f.fromDay = f.toDay = today - 1; break;
    // This covers seven days including today: with today 100, days 94 to 100.
    case DayChoice::kLastWeek: f.fromDay = today - 6, f.toDay = today; break;
    case DayChoice::kAll: break;
  }
  return f;
}

void ActivityLog::Clear() {
  rows_.clear();
  names_.clear();
  utf8Names_.clear();
  shown_.clear();
  siteCounts_.clear();
  programCounts_.clear();
  accounts_.clear();
  accountNames_.clear();
  rowsWithoutAccount_ = false;
  // An empty filter account selects kNoName; otherwise the id is resolved when Append next meets
  // that account.
  filterAccount_ = filter_.byAccount && filter_.account.empty() ? kNoName : kUnread;
}

bool ActivityLog::Passes(const ActivityRow& r) const {
  return r.day >= filter_.fromDay && r.day <= filter_.toDay &&
         (filter_.reason == qv::Reason::kNone || r.reason == filter_.reason) &&
         (!filter_.byAccount || r.account == filterAccount_);
}

void ActivityLog::Show(uint32_t index) {
  shown_.push_back(index);
  const ActivityRow& r = rows_[index];
  // Ids outside the name table are not counted.
  if (r.site < siteCounts_.size()) ++siteCounts_[r.site];
  if (r.program < programCounts_.size()) ++programCounts_[r.program];
}

size_t ActivityLog::Append(ActivityBatch&& batch) {
  // Names are added before the rows, so this batch's rows may refer to them.
  for (std::string& n : batch.names) names_.push_back(std::move(n));
  siteCounts_.resize(names_.size(), 0);
  programCounts_.resize(names_.size(), 0);
  utf8Names_.resize(names_.size(), false);
  accountNames_.resize(names_.size(), kUnread);
  const size_t before = shown_.size();
  rows_.reserve(rows_.size() + batch.rows.size());
  for (const ActivityRow& r : batch.rows) {
    // A name's bytes come from the rows that use it; beyond ASCII they are
    // one encoding's or the other's, never both.
    for (uint32_t id : {r.program, r.site, r.detail, r.accountName})
      if (id < utf8Names_.size()) utf8Names_[id] = r.utf8;
    // kUnread marks an account id not yet seen. The first row for it adds it to accounts_, in
    // order of first appearance, and may resolve a pending account filter.
    if (r.account < accountNames_.size()) {
      uint32_t& name = accountNames_[r.account];
      if (name == kUnread) {
        accounts_.push_back(r.account);
        if (filter_.byAccount && filterAccount_ == kUnread && names_[r.account] == filter_.account)
          filterAccount_ = r.account;
      }
      // A later row can fill in a missing name, but a known one is never replaced.
      if (name == kUnread || name == kNoName) name = r.accountName;
    } else {
      rowsWithoutAccount_ = true;
    }
    rows_.push_back(r);
    if (Passes(r)) Show(static_cast<uint32_t>(rows_.size() - 1));
  }
  return shown_.size() - before;
}

void ActivityLog::SetFilter(const ActivityFilter& filter) {
  filter_ = filter;
  filterAccount_ = filter_.byAccount && filter_.account.empty() ? kNoName : kUnread;
  // Only ids already seen as accounts match, and the lowest wins; no match leaves kUnread for
  // Append to resolve.
  if (filter_.byAccount && !filter_.account.empty())
    for (uint32_t id = 0; id < names_.size(); ++id)
      if (accountNames_[id] != kUnread && names_[id] == filter_.account) {
        filterAccount_ = id;
        break;
      }
  shown_.clear();
  std::fill(siteCounts_.begin(), siteCounts_.end(), 0);
  std::fill(programCounts_.begin(), programCounts_.end(), 0);
  for (size_t i = 0; i < rows_.size(); ++i)
    if (Passes(rows_[i])) Show(static_cast<uint32_t>(i));
}

std::vector<const ActivityRow*> ActivityLog::RowsOfDay(int32_t day, const std::string& sid) const {
  std::vector<const ActivityRow*> out;
  for (const ActivityRow& r : rows_) {
    if (r.day != day) continue;
    const bool named = r.account < names_.size();
    // The filter is ignored here. An empty sid picks rows whose account id is outside the name
    // table; otherwise rows whose account name equals sid.
    if (sid.empty() ? !named : named && names_[r.account] == sid) out.push_back(&r);
  }
  return out;
}

uint32_t ActivityLog::AccountName(uint32_t account) const {
  return account < accountNames_.size() && accountNames_[account] != kUnread ? accountNames_[account] : kNoName;
}

bool ActivityLog::NameIsUtf8(uint32_t id) const { return id < utf8Names_.size() && utf8Names_[id]; }

const std::string& ActivityLog::Name(uint32_t id) const {
  static const std::string kNone;
  return id < names_.size() ? names_[id] : kNone;
}

std::vector<TopEntry> ActivityLog::Top(const std::vector<uint32_t>& counts, size_t n) const {
  std::vector<TopEntry> all;
  for (uint32_t id = 0; id < counts.size(); ++id)
    if (counts[id]) all.push_back({id, counts[id]});
  auto before = [this](const TopEntry& a, const TopEntry& b) {
    // Higher counts come first and ties go by name in byte order. Example: ids named b, a, c with
    // counts 3, 5, 3 and n 2 give a, then b.
    return a.count != b.count ? a.count > b.count : names_[a.name] < names_[b.name];
  };
  const size_t k = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end(), before);
  all.resize(k);
  return all;
}

namespace {
// The civil date of a day number (inverse of qv::BlockLog::DaysFromCivil).
void CivilFromDays(int32_t z, int* year, int* month, int* day) {
  // Days are counted in 400-year eras of 146097 days, in years that start in March, so January and
  // February add one to the year. Traced: day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp
  // 10, which is 1970-01-01.
  z += 719468;
  const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int32_t doe = z - era * 146097;
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int32_t mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = yoe + era * 400 + (*month <= 2);
}
}  // namespace

std::string RowTimeText(const ActivityRow& row) {
  int y, m, d;
  CivilFromDays(row.day, &y, &m, &d);
  char text[32];
  // No year is shown, and second counts from midnight: 3725 gives 01:02:05.
  snprintf(text, sizeof text, "%02d-%02d %02d:%02d:%02d", m, d, row.second / 3600, row.second / 60 % 60,
           row.second % 60);
  return text;
}

std::string DayText(int32_t day) {
  int y, m, d;
  CivilFromDays(day, &y, &m, &d);
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

const wchar_t* ReasonText(qv::Reason reason) {
  switch (reason) {
    case qv::Reason::kTime: return L"时间限制";
    case qv::Reason::kProgram: return L"程序过滤";
    case qv::Reason::kChat: return L"聊天工具";
    case qv::Reason::kAdult: return L"黄色内容";
    case qv::Reason::kPopup: return L"弹出广告";
    case qv::Reason::kFlash: return L"Flash动画";
    case qv::Reason::kVideo: return L"在线视音频";
    case qv::Reason::kBypass: return L"绕过过滤";
    case qv::Reason::kSite: return L"禁止的网站";
    case qv::Reason::kBudget: return L"上网时间用完";
    case qv::Reason::kPause: return L"暂停上网";
    case qv::Reason::kNone:
    case qv::Reason::kSafeSearch:  // no block: never a row
      break;
  }
  // kNone, kSafeSearch and unlisted values get the catch-all label.
  return L"全部原因";
}

std::string AccountLabel(const std::string& sid, const std::string& name) {
  if (name.empty()) return sid;
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos || slash + 1 == name.size() ? name : name.substr(slash + 1);
}

bool IsAddressText(const std::string& site) {
  if (!site.empty() && site[0] == '[') return true;  // [2001:db8::1]:443
  const size_t colon = site.rfind(':');
  if (colon == std::string::npos) return false;
  // "93.184.216.34:443": digits and dots, then the port.
  for (size_t i = 0; i < colon; ++i)
    if (!(site[i] == '.' || (site[i] >= '0' && site[i] <= '9'))) return false;
  return colon > 0;
}
