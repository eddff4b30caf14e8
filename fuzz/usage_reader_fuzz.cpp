// The record of time online read back: any bytes as a usage or site file,
// fed to the day's tally in pieces whose size the first byte picks, to the
// history and to the sites of a day; each record found must say again what
// its line said, and no count may pass the day's minutes. The bytes as a
// file name of the folder: a name taken apart makes the same name again.
#include <cstdint>
#include <cstring>
#include <string>

#include "filter/blocklog.h"
#include "filter/usagerecord.h"
#include "filter/usagetally.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 97;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  const qv::UtcMinute start = 29953080, end = start + 1440;

  qv::UsageTally tally;
  qv::RecordLines lines;
  tally.Start(start, end, 0x3f2a9c0d11e0b7a4ull);
  for (size_t at = 0; at < n; at += piece) tally.Feed(&lines, bytes + at, n - at < piece ? n - at : piece);
  if (tally.Used() < 0 || tally.Used() > 1440 || tally.ProgramUsed() > tally.Used()) __builtin_trap();

  qv::UsageHistory history;
  history.AddFile(bytes, n);
  const std::vector<int> days = history.MinutesPerDay({{start, end}, {end, end + 1440}});
  if (days[0] != tally.Used()) __builtin_trap();

  qv::SiteHistory sites;
  sites.AddFile(bytes, n, start, end);
  for (const qv::SiteMinutes& s : sites.Sites())
    if (s.minutes < 1 || s.minutes > 1440 || s.host.empty() || s.host.size() > 253) __builtin_trap();

  // One line: a record parsed writes back as the same bytes.
  qv::RecordView r;
  if (qv::ParseRecordLine(bytes, n, &r)) {
    const std::string again = r.kind == qv::RecordKind::kUsage ? qv::UsageRecord(r.minute, r.programKey)
                                                               : qv::SiteRecord(r.minute, r.host, r.hostLength);
    size_t len = n;
    if (len && bytes[len - 1] == '\r') --len;
    if (again.size() != len + 4 || memcmp(again.data() + 2, bytes, len) != 0) __builtin_trap();
  }
  const std::string name(bytes, n);
  qv::RecordKind kind;
  int y, m, d, variant;
  std::string sid;
  if (qv::ParseRecordFileName(name, &kind, &y, &m, &d, &sid, &variant) &&
      (variant < 0 || variant > qv::kMaxRecordVariant || qv::RecordFileName(kind, y, m, d, sid, variant) != name))
    __builtin_trap();
  if (qv::BlockLog::ParseFileName(name, &y, &m, &d) && (m < 1 || m > 12 || d < 1 || d > 31)) __builtin_trap();
  return 0;
}
