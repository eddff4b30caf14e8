// The record of time online: per account and UTC day, an add-only file of
// one line for each minute in which a program of the account used the
// network while its session was in use; and, where the profile asks for
// it, a file of the sites its programs reached. The library appends; the
// tally, the budget and the activity page read. Times are UTC minutes, so
// that a change of the computer's time zone moves nothing: the day a
// minute counts for is the saved zone's (localday.h).
//
//   usage-20261213-S-1-5-21-...-1001.txt   U 29953080 3f2a9c0d11e0b7a4 5d1c0e2a
//   sites-20261213-S-1-5-21-...-1001.txt   S 29953080 www.example.org 0b7a3e11
//
// A record is "U minute program-key check" or "S minute host check": the
// minute in decimal, the program's key (a hash of its normalised path) in
// 16 hex digits, the host name as the filter read it, and the check (8 hex
// digits) over what precedes it. Each write is CR LF, the record, CR LF, so
// that bytes another writer left without a line end cannot join a record;
// empty lines are nothing. A line that is not a whole record with its check
// is skipped alone. Many processes write the same minute: readers count a
// minute once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

typedef int64_t UtcMinute;  // since 1970-01-01 00:00 UTC

// The key of a program: FNV-1a of its normalised path (textnorm.h). Never 0.
uint64_t ProgramKey(const char* normalizedPath, size_t n);

// The bytes one write appends.
std::string UsageRecord(UtcMinute minute, uint64_t programKey);
// host: the name as the filter read it; its bytes are kept only when they
// are a host name's (letters, digits, '-', '.', '_', at most 253), in lower
// case; otherwise there is no record (empty string).
std::string SiteRecord(UtcMinute minute, const char* host, size_t n);

enum class RecordKind { kUsage, kSite };

// One line without its line end (a CR at its end is allowed). Views into it.
struct RecordView {
  RecordKind kind = RecordKind::kUsage;
  UtcMinute minute = 0;
  uint64_t programKey = 0;    // kUsage
  const char* host = nullptr;  // kSite
  size_t hostLength = 0;
};
// False for anything that is not a whole record whose check matches.
bool ParseRecordLine(const char* line, size_t n, RecordView* out);

// "usage-20261213-<sid>.txt" and "sites-20261213-<sid>.txt": the UTC date
// the file's minutes fall on and the account. A variant n > 0 is
// "usage-20261213-<sid>-v<n>.txt": where a file of the plain name has
// rights that would let its account delete or shorten it (it made the file
// itself, beforehand), the writers go on in a variant; readers take every
// variant of a day as one.
constexpr int kMaxRecordVariant = 999999999;
std::string RecordFileName(RecordKind kind, int year, int month, int day, const std::string& sid, int variant = 0);
// False for any other name (a SID of other characters than digits, 'S' and
// '-'; a variant of other than 1 to 9 digits without a leading 0).
bool ParseRecordFileName(const std::string& name, RecordKind* kind, int* year, int* month, int* day,
                         std::string* sid, int* variant = nullptr);

// The record files among names that are past their keep time, on the day
// `today` (days since 1970): the sites after the log's keep days (fewer
// than 1 reads as 3, as for the block log), the minutes after that or 31
// days, whichever is longer, so that the activity page has its month.
// Names of any other form are never among them.
std::vector<std::string> ExpiredRecordFiles(const std::vector<std::string>& names, int64_t today, int keepDays);

// Splits appended bytes into lines across calls, for a reader that gets a
// file's bytes in pieces (what was added since its last look). A line past
// kMaxLine is no record and is passed over.
class RecordLines {
 public:
  static constexpr size_t kMaxLine = 320;
  // Calls f(line, length) for each whole line of the bytes.
  template <typename F>
  void Feed(const char* data, size_t n, F f) {
    size_t at = 0;
    while (at < n) {
      const void* lf = memchrFrom(data + at, n - at);
      if (!lf) {
        Keep(data + at, n - at);
        return;
      }
      const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - data);
      if (carry_.empty() && !overlong_) {
        f(data + at, end - at);
      } else {
        Keep(data + at, end - at);
        if (!overlong_) f(carry_.data(), carry_.size());
        carry_.clear();
        overlong_ = false;
      }
      at = end + 1;
    }
  }
  void Reset() {
    carry_.clear();
    overlong_ = false;
  }

 private:
  static const void* memchrFrom(const char* p, size_t n);
  void Keep(const char* p, size_t n);
  std::string carry_;
  bool overlong_ = false;
};

}  // namespace qv
