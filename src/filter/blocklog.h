// The block log: one line per block in a daily file, files older than the
// keep time deleted. Formats and decides; the file operations are callbacks
// (or <cstdio> when none are given). Never holds a password, a path of a
// request or page content: only time, program, reason and host or address.
// A day's file is UTF-8 and begins with a byte-order mark; a file without
// it was begun by an older build, which wrote GBK, and is added to in GBK
// so that no file mixes the two.
#pragma once
#include <string>
#include <vector>

#include "filter/engine.h"

namespace qv {

// The account whose traffic a block stopped, as the log names it.
struct LogAccount {
  // Longer texts are cut: a SID's text is at most 184 bytes; a domain and a
  // user name of Windows' lengths fit the name many times over.
  static constexpr size_t kMaxSid = 184;
  static constexpr size_t kMaxName = 512;
  std::string sid;   // "S-1-5-21-...-1001"; "" when it could not be learned
  std::string name;  // "PC\\xiaoming", UTF-8; "" when not (yet) known
};

class BlockLog {
 public:
  // The log folder under %ProgramData%, which every user may write.
  static constexpr const char* kFolderUnderProgramData = "Mossgrave\\log";
  // The first bytes of a day's file in UTF-8.
  static constexpr const char kUtf8Bom[] = "\xEF\xBB\xBF";
  static constexpr size_t kUtf8BomLength = 3;
  enum class Encoding { kNone, kUtf8, kGbk };
  // A day's file's encoding from its first bytes (n of them, at most
  // kUtf8BomLength are looked at): kNone for an empty file, whose first
  // line, with the mark, is on its way.
  static Encoding EncodingOf(const char* head, size_t n);

  // "2026-12-11 08:01:02\tC:\...\qq.exe\tchat\t93.184.216.34:443", and for
  // a block that says what decided it a fifth field: "...\tadult\twww.x.com\tlist".
  // With an account, its SID and name follow as a sixth and seventh field,
  // the fifth then written even when empty: "...\tchat\t1.2.3.4:443\t\tS-1-5-...\tPC\kid".
  // Readers of five fields, the activity pages of older builds among them,
  // pass over what follows a fifth tab, so their lines stay theirs.
  static std::string FormatLine(const LocalTime& t, const char* programPath, const Verdict& v,
                                const Address& remote, const LogAccount* account = nullptr);
  // "mossgrave-20261211.log"; a variant n > 0, "mossgrave-20261211-v2.log",
  // is written where the plain one's rights would not keep its lines (a
  // file a child made beforehand); readers take it as the same day's.
  static std::string FileName(const LocalTime& t, int variant = 0);
  // The date of a log file name, any variant; false for any other name.
  static bool ParseFileName(const std::string& name, int* year, int* month, int* day);
  // The names among those given that are older than keepDays (today counts
  // as one day kept; fewer than 1 day reads as the default 3).
  static std::vector<std::string> Expired(const std::vector<std::string>& names, const LocalTime& today,
                                          int keepDays);
  // Days since 1970-01-01 of a civil date.
  static long DaysFromCivil(int year, int month, int day);

  // Deletes from folder the files among names (its listing, which the
  // caller makes) that Expired picks; only names of this log's form are
  // ever removed. removeFile is <cstdio> remove() when null and answers
  // true on success. Answers how many files were deleted.
  using RemoveFile = bool (*)(const std::string& path);
  static int DeleteExpired(const std::string& folder, const std::vector<std::string>& names,
                           const LocalTime& today, int keepDays, RemoveFile removeFile = nullptr);

  // Appends one line to the day's file in folder, with the byte-order mark
  // first when the file is new; with <cstdio>.
  static bool Append(const std::string& folder, const LocalTime& t, const std::string& line);
};

}  // namespace qv
