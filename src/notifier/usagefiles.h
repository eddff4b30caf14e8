// The account's minutes online today, read from the record the filter
// library keeps (usagerecord.h) in the log folder under %ProgramData%: only
// what was added since the last look, and at most a megabyte a look.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "filter/localday.h"
#include "filter/usagetally.h"

namespace notifier {

// %ProgramData%\Mossgrave\log; empty when the system names no such folder.
std::wstring RecordFolder();

class CUsageFiles {
 public:
  explicit CUsageFiles(std::wstring folder) : folder_(std::move(folder)) {}
  // The minutes the account used on the local day of the zone that holds now.
  int UsedToday(const std::string& sid, const ZoneRule& zone, qv::UtcSeconds now);

 private:
  struct File {
    std::wstring path;
    ULONGLONG offset = 0;
    qv::RecordLines lines;
  };
  std::wstring folder_;
  std::string sid_;
  qv::LocalDay day_;
  bool started_ = false;
  std::vector<File> files_;
  qv::UsageTally tally_;
};

}  // namespace notifier
