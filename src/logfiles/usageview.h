// What the usage view of the activity page shows: the minutes each account
// was online on each of the last days (the chart), and the sites of one day
// with their minutes. From the record files of the log folder
// (filter/usagerecord.h): every variant of a day's file counts as one file,
// a damaged line is passed over alone, a minute written by many programs
// counts once. Days are local days of the computer's zone.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter/localday.h"
#include "filter/usagerecord.h"
#include "filter/usagetally.h"

// A record file of the folder, its name taken apart.
struct RecordFile {
  std::string name;
  qv::RecordKind kind = qv::RecordKind::kUsage;
  int64_t utcDay = 0;  // days since 1970 of the UTC date its minutes fall on
  std::string sid;
};
// The record files among a folder's names; every other name is left out.
std::vector<RecordFile> RecordFilesAmong(const std::vector<std::string>& names);

// The count local days up to the one that holds now, the oldest first.
std::vector<qv::LocalDay> LastLocalDays(const ZoneRule& zone, qv::UtcSeconds now, int count);

// Reads a file of the folder by its name whole; false when it cannot, and
// the file is then passed over.
using ReadRecordFile = std::function<bool(const std::string& name, std::string* bytes)>;

struct AccountUsage {
  std::string sid;
  std::vector<int> minutes;  // by day, as the days given
};
// Every account with a usage file on the days, in the order of their SIDs,
// and its minutes on each day.
std::vector<AccountUsage> UsageOfDays(const std::vector<RecordFile>& files, const std::vector<qv::LocalDay>& days,
                                      const ReadRecordFile& read);

// The sites an account reached on a day, most minutes first.
std::vector<qv::SiteMinutes> SitesOfDay(const std::vector<RecordFile>& files, const std::string& sid,
                                        const qv::LocalDay& day, const ReadRecordFile& read);

// The names of the log folder, and a reader of its files that takes at most
// kMaxRecordFileBytes of one (the newest end of a larger one).
constexpr int64_t kMaxRecordFileBytes = 64ll << 20;
std::vector<std::string> FolderNames(const std::string& folder);
ReadRecordFile FolderReader(const std::string& folder);

// "1小时5分钟", "45分钟", "0分钟".
std::wstring MinutesText(int minutes);
