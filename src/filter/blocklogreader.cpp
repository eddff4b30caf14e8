#include "filter/blocklogreader.h"

#include <cstdint>
#include <cstring>

#include "filter/blocklog.h"

namespace qv {

namespace {

bool Digits(const char* s, size_t count, int* value) {
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY-MM-DD HH:MM:SS"
bool ParseTime(const char* s, BlockLogEntry* e) {
  if (s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  if (!Digits(s, 4, &e->year) || !Digits(s + 5, 2, &e->month) || !Digits(s + 8, 2, &e->day) ||
      !Digits(s + 11, 2, &e->hour) || !Digits(s + 14, 2, &e->minute) || !Digits(s + 17, 2, &e->second))
    return false;
  return e->year >= 1601 && e->month >= 1 && e->month <= 12 && e->day >= 1 &&
         e->day <= DaysInMonth(e->year, e->month) && e->hour <= 23 && e->minute <= 59 && e->second <= 59;
}

// A host name's bytes, or an address and port's ("[2001:db8::1]:443").
struct SiteBytes {
  bool ok[256] = {};
  SiteBytes() {
    for (int c = 'a'; c <= 'z'; ++c) ok[c] = ok[c - 'a' + 'A'] = true;
    for (int c = '0'; c <= '9'; ++c) ok[c] = true;
    for (char c : {'.', '-', '_', ':', '[', ']'}) ok[static_cast<unsigned char>(c)] = true;
  }
};
const SiteBytes kSiteBytes;

bool IsSiteText(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!kSiteBytes.ok[static_cast<unsigned char>(s[i])]) return false;
  return true;
}

// Whether every byte is printable ASCII, 0x20 to 0x7E; eight at a time.
bool PrintableAscii(const char* s, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, 8);
    const uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;  // a byte under 0x20
    const uint64_t del = w ^ (kOnes * 0x7F);
    const uint64_t isDel = (del - kOnes) & ~del & kHigh;   // a byte 0x7F
    if ((w & kHigh) | below | isDel) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) < 0x20 || static_cast<unsigned char>(s[i]) > 0x7E) return false;
  return true;
}

// Where the file name starts in a path: after its last '\' or '/' that
// is no GBK trail byte. A path of ASCII alone, or of UTF-8 (whose
// characters beyond ASCII hold no such byte), is looked at from its end.
size_t FileNameAt(const char* s, size_t n, bool fromEnd) {
  if (fromEnd) {
    size_t at = n;
    while (at > 0 && s[at - 1] != '\\' && s[at - 1] != '/') --at;
    return at;
  }
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x81 && c <= 0xFE) {
      ++i;
    } else if (c == '\\' || c == '/') {
      at = i + 1;
    }
  }
  return at;
}

// A SID's text: "S-1-" and digits and dashes.
bool IsSidBytes(const char* s, size_t n) {
  if (n < 5 || n > LogAccount::kMaxSid || memcmp(s, "S-1-", 4) != 0) return false;
  for (size_t i = 4; i < n; ++i)
    if (s[i] != '-' && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

const char* FindTab(const char* from, const char* end) {
  const void* t = memchr(from, '\t', static_cast<size_t>(end - from));
  return t ? static_cast<const char*>(t) : end;
}

// Text of the file's encoding, GBK text being no text of another encoding;
// *ascii: ASCII alone.
bool IsLogText(const char* s, size_t n, bool utf8, bool* ascii) {
  *ascii = PrintableAscii(s, n);
  if (*ascii) return true;
  return utf8 ? IsUtf8Text(s, n) : IsGbkText(s, n) && !LooksUtf8(s, n);
}

}  // namespace

bool IsGbkText(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c <= 0x7E) continue;
    if (c < 0x81 || c > 0xFE || i + 1 >= n) return false;
    const unsigned char t = static_cast<unsigned char>(s[++i]);
    if (t < 0x40 || t > 0xFE || t == 0x7F) return false;
  }
  return true;
}

bool LooksUtf8(const char* s, size_t n) {
  bool wide = false;
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t more;
    if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    if (i + more >= n) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    wide = true;
    i += more + 1;
  }
  return wide;
}

bool IsUtf8Text(const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t more;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      if (c == 0xC2) lo = 0xA0;  // U+0080 to U+009F are control characters too
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) lo = 0xA0;  // shorter forms
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    if (n - i <= more) return false;
    const unsigned char second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return false;
    for (size_t k = 2; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

bool ReasonFromName(const char* s, size_t n, Reason* reason) {
  struct Name {
    Reason reason;
    size_t length;
  };
  static const Name kNames[] = {{Reason::kTime, 4},  {Reason::kProgram, 7}, {Reason::kChat, 4},
                                {Reason::kAdult, 5}, {Reason::kPopup, 5},   {Reason::kFlash, 5},
                                {Reason::kVideo, 5}, {Reason::kBypass, 6},  {Reason::kSite, 4},
                                {Reason::kBudget, 6}, {Reason::kPause, 5}};
  for (const Name& name : kNames)
    if (name.length == n && memcmp(ReasonName(name.reason), s, n) == 0) {
      *reason = name.reason;
      return true;
    }
  return false;
}

bool ParseBlockLogLine(const char* line, size_t n, BlockLogEntry* e, bool utf8) {
  constexpr size_t kTime = 19;
  if (n < kTime + 3 || line[kTime] != '\t' || !ParseTime(line, e)) return false;
  const char* end = line + n;
  const char* program = line + kTime + 1;
  const char* programEnd = FindTab(program, end);
  if (programEnd == end) return false;
  const char* reason = programEnd + 1;
  const char* reasonEnd = FindTab(reason, end);
  if (reasonEnd == end) return false;
  const char* site = reasonEnd + 1;
  const char* siteEnd = FindTab(site, end);
  const char* detail = nullptr;
  const char* detailEnd = nullptr;
  const char* account = nullptr;
  const char* accountEnd = nullptr;
  const char* name = nullptr;
  const char* nameEnd = nullptr;
  if (siteEnd != end) {
    detail = siteEnd + 1;
    detailEnd = FindTab(detail, end);
    if (detailEnd != end) {
      account = detailEnd + 1;
      accountEnd = FindTab(account, end);
      if (accountEnd != end) {
        name = accountEnd + 1;
        nameEnd = FindTab(name, end);  // what follows a seventh tab is not looked at
      }
    }
  }

  const size_t programLength = static_cast<size_t>(programEnd - program);
  bool ascii = false;
  if (programLength > kMaxBlockLogProgram || !IsLogText(program, programLength, utf8, &ascii)) return false;
  if (!ReasonFromName(reason, static_cast<size_t>(reasonEnd - reason), &e->reason)) return false;
  const size_t siteLength = static_cast<size_t>(siteEnd - site);
  if (siteLength > kMaxBlockLogSite || !IsSiteText(site, siteLength)) return false;
  e->detail = nullptr;
  e->detailLength = 0;
  if (detail && detailEnd > detail) {
    const size_t detailLength = static_cast<size_t>(detailEnd - detail);
    bool detailAscii = false;
    if (detailLength > kMaxBlockLogDetail || !IsLogText(detail, detailLength, utf8, &detailAscii)) return false;
    e->detail = detail;
    e->detailLength = detailLength;
  }
  e->account = e->accountName = nullptr;
  e->accountLength = e->accountNameLength = 0;
  if (account && accountEnd > account) {
    const size_t length = static_cast<size_t>(accountEnd - account);
    if (!IsSidBytes(account, length)) return false;
    e->account = account;
    e->accountLength = length;
  }
  if (name && nameEnd > name) {
    const size_t length = static_cast<size_t>(nameEnd - name);
    bool nameAscii = false;
    if (length > LogAccount::kMaxName || !IsLogText(name, length, utf8, &nameAscii)) return false;
    e->accountName = name;
    e->accountNameLength = length;
  }
  e->utf8 = utf8;
  e->program = program;
  e->programLength = programLength;
  e->nameAt = FileNameAt(program, programLength, ascii || utf8);
  e->site = site;
  e->siteLength = siteLength;
  return true;
}

char* BlockLogBackward::Room(size_t n) {
  pieceLength_ = n;
  buffer_.resize(n + carry_.size());
  return buffer_.data();
}

void BlockLogBackward::Take(bool atStart, std::vector<Line>* lines) {
  lines->clear();
  if (!carry_.empty()) memcpy(buffer_.data() + pieceLength_, carry_.data(), carry_.size());
  const char* b = buffer_.data();
  const size_t total = pieceLength_ + carry_.size();
  carry_.clear();
  size_t end = total;
  if (!seenEnd_ || overlong_) {
    // The file's end, or the rest of a line too long to be one: whatever
    // follows the last LF goes.
    size_t lf = total;
    while (lf > 0 && b[lf - 1] != '\n') --lf;
    if (lf == 0) {
      if (!seenEnd_) {
        // The bytes of a file without any LF so far, kept while they may be
        // a new file's mark alone, whose first line is on its way.
        if (tailBytes_ + total <= BlockLog::kUtf8BomLength) tailHead_.insert(0, b, total);
        tailBytes_ += total;
        if (atStart && tailHead_.size() == BlockLog::kUtf8BomLength && tailBytes_ == tailHead_.size() &&
            tailHead_ == BlockLog::kUtf8Bom)
          return;
      }
      if (!seenEnd_ && total > 0) tail_ = true;
      if (atStart && !seenEnd_ && tail_) ++dropped_;
      return;
    }
    if (!seenEnd_) {
      if (lf < total) tail_ = true;
      if (tail_) ++dropped_;
      seenEnd_ = true;
    }
    overlong_ = false;
    end = lf;
  }
  // b[end - 1] is the LF of the newest line not yet handed out. The LFs
  // are found going forward, which is quick, and the lines handed out
  // from the last.
  ends_.clear();
  for (const char* p = b; p < b + end;) {
    const void* lf = memchr(p, '\n', static_cast<size_t>(b + end - p));
    if (!lf) break;
    ends_.push_back(static_cast<size_t>(static_cast<const char*>(lf) - b));
    p = static_cast<const char*>(lf) + 1;
  }
  for (size_t k = ends_.size(); k > 0; --k) {
    const size_t lf = ends_[k - 1];
    if (k == 1 && !atStart) break;  // the first line's start lies in the next piece
    size_t start = k == 1 ? 0 : ends_[k - 2] + 1;
    if (k == 1 && lf >= BlockLog::kUtf8BomLength && memcmp(b, BlockLog::kUtf8Bom, BlockLog::kUtf8BomLength) == 0)
      start = BlockLog::kUtf8BomLength;  // the file's mark, before its first line
    const size_t length = lf - start;
    if (length > 0 && b[lf - 1] == '\r' && length - 1 <= kMaxLine) lines->push_back({b + start, length - 1});
    else ++dropped_;
    end = start;
  }
  if (end > kMaxLine + 2) {
    ++dropped_;
    overlong_ = true;
  } else {
    carry_.assign(b, end);
  }
}

}  // namespace qv
