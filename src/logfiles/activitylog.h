// The rows of the activity page: the blocks read from the log, newest first,
// those shown for the day and reason chosen, and the sites and programs
// blocked most among them. Plain data: the log reader fills it in batches
// on the window's thread, the page draws from it.
#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/engine.h"

constexpr uint32_t kNoName = 0xFFFFFFFFu;

struct ActivityRow {
  int32_t day = 0;     // days since 1970-01-01 (qv::BlockLog::DaysFromCivil)
  int32_t second = 0;  // of the day
  uint32_t program = kNoName;  // name ids: the program's file name,
  uint32_t site = kNoName;     // the host name or address,
  uint32_t detail = kNoName;   // what decided (the log's fifth field),
  uint32_t account = kNoName;      // the account's SID (kNoName: an older line, or none learned),
  uint32_t accountName = kNoName;  // and its name
  qv::Reason reason = qv::Reason::kNone;
  bool utf8 = false;  // the row's names are UTF-8 (else GBK, older files)
};

// What the reader hands over at a time: rows that follow those before
// (older ones later), and the names first used by them, whose ids continue
// from the names handed over before.
struct ActivityBatch {
  std::vector<ActivityRow> rows;
  std::vector<std::string> names;
};

enum class DayChoice { kToday, kYesterday, kLastWeek, kAll };

struct ActivityFilter {
  int32_t fromDay = INT32_MIN, toDay = INT32_MAX;  // both included
  qv::Reason reason = qv::Reason::kNone;           // kNone: every reason
  // By account: the rows of the SID account, or with "" those that name
  // none (an older build's, or an account not learned). By its text, so
  // that a choice outlives a new read of the log.
  bool byAccount = false;
  std::string account;
};
// The days of a choice, today being the given day number.
ActivityFilter FilterFor(DayChoice day, qv::Reason reason, int32_t today);

struct TopEntry {
  uint32_t name;
  uint32_t count;
};

class ActivityLog {
 public:
  void Clear();
  // Takes a batch after the rows there; answers how many of its rows show.
  size_t Append(ActivityBatch&& batch);
  void SetFilter(const ActivityFilter& filter);

  size_t Total() const { return rows_.size(); }
  size_t Shown() const { return shown_.size(); }
  const ActivityRow& ShownRow(size_t i) const { return rows_[shown_[i]]; }
  // A name by its id; empty for kNoName or an id not handed over.
  const std::string& Name(uint32_t id) const;
  // Whether a name's bytes are UTF-8 (else GBK), as the rows that use it say.
  bool NameIsUtf8(uint32_t id) const;
  // The SIDs (name ids) the rows name, in the order first read: the
  // newest first. And the name of one, as the newest row with a name says
  // (kNoName when none does).
  const std::vector<uint32_t>& Accounts() const { return accounts_; }
  uint32_t AccountName(uint32_t account) const;
  // The rows of one day of the account (a SID's text; "" for the rows that
  // name none), newest first, whatever the filter shows.
  std::vector<const ActivityRow*> RowsOfDay(int32_t day, const std::string& sid) const;
  // Whether rows without an account were read.
  bool RowsWithoutAccount() const { return rowsWithoutAccount_; }
  // The n sites (or programs) with the most rows shown, most first, ties
  // by name.
  std::vector<TopEntry> TopSites(size_t n) const { return Top(siteCounts_, n); }
  std::vector<TopEntry> TopPrograms(size_t n) const { return Top(programCounts_, n); }

 private:
  bool Passes(const ActivityRow& r) const;
  void Show(uint32_t index);
  std::vector<TopEntry> Top(const std::vector<uint32_t>& counts, size_t n) const;

  std::vector<ActivityRow> rows_;
  std::vector<std::string> names_;
  std::vector<bool> utf8Names_;  // by name id
  std::vector<uint32_t> shown_;  // indexes into rows_
  std::vector<uint32_t> siteCounts_, programCounts_;  // by name id, over the rows shown
  std::vector<uint32_t> accounts_;
  std::vector<uint32_t> accountNames_;  // by name id of a SID: its name's id
  bool rowsWithoutAccount_ = false;
  ActivityFilter filter_;
  // The filter's account as a name id: kNoName for rows without one,
  // kUnread while no row has named it.
  static constexpr uint32_t kUnread = kNoName - 1;
  uint32_t filterAccount_ = kUnread;
};

// What the page calls an account: its name without the computer's or
// domain's ("PC\\kid" is "kid"), or its SID when it has no name.
std::string AccountLabel(const std::string& sid, const std::string& name);

// The text of a row's time, "12-11 08:01:02".
std::string RowTimeText(const ActivityRow& row);
// "2026-12-11"
std::string DayText(int32_t day);
// A reason as the page names it.
const wchar_t* ReasonText(qv::Reason reason);
// Whether a log's site field is an address and port, not a name.
bool IsAddressText(const std::string& site);
