#include "filter/usagerecord.h"

#include <cstdio>
#include <cstring>

namespace qv {
namespace {

uint32_t Check(const char* s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<uint8_t>(s[i]);
    h *= 16777619u;
  }
  return h;
}

bool HexValue(char c, unsigned* v) {
  if (c >= '0' && c <= '9') *v = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f') *v = static_cast<unsigned>(c - 'a' + 10);
  else return false;
  return true;
}

// Exactly `digits` lower-case hex digits.
bool ReadHex(const char* s, size_t digits, uint64_t* out) {
  uint64_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    unsigned d;
    if (!HexValue(s[i], &d)) return false;
    v = v << 4 | d;
  }
  *out = v;
  return true;
}

void AppendHex(std::string* out, uint64_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out->push_back(kHex[(v >> (4 * i)) & 15]);
}

bool HostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Days since 1970-01-01 of a civil date.
int64_t DaysOf(int y, int m, int d) {
  const int64_t yy = y - (m <= 2);
  const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const int64_t yoe = yy - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

constexpr size_t kMaxHost = 253;
// Minutes up to the year 9999 take 10 digits.
constexpr size_t kMaxMinuteDigits = 10;

std::string Finish(std::string body) {
  const uint32_t check = Check(body.data(), body.size());
  std::string out = "\r\n";
  out += body;
  out += ' ';
  AppendHex(&out, check, 8);
  out += "\r\n";
  return out;
}

}  // namespace

uint64_t ProgramKey(const char* s, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<uint8_t>(s[i]);
    h *= 1099511628211ull;
  }
  return h ? h : 1;
}

std::string UsageRecord(UtcMinute minute, uint64_t programKey) {
  if (minute < 0) return std::string();
  std::string body = "U " + std::to_string(minute) + " ";
  AppendHex(&body, programKey, 16);
  return Finish(std::move(body));
}

std::string SiteRecord(UtcMinute minute, const char* host, size_t n) {
  if (minute < 0 || n == 0 || n > kMaxHost) return std::string();
  std::string body = "S " + std::to_string(minute) + " ";
  for (size_t i = 0; i < n; ++i) {
    char c = host[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (!HostByte(c)) return std::string();
    body += c;
  }
  return Finish(std::move(body));
}

bool ParseRecordLine(const char* line, size_t n, RecordView* out) {
  if (n > 0 && line[n - 1] == '\r') --n;
  // "K m x cccccccc": the kind, a space, at least one digit, a space, a
  // field, a space and the check.
  if (n < 2 + 1 + 1 + 1 + 1 + 8 || line[1] != ' ' || line[n - 9] != ' ') return false;
  uint64_t check;
  if (!ReadHex(line + n - 8, 8, &check) || check != Check(line, n - 9)) return false;
  RecordView r;
  if (line[0] == 'U') r.kind = RecordKind::kUsage;
  else if (line[0] == 'S') r.kind = RecordKind::kSite;
  else return false;
  size_t at = 2;
  UtcMinute minute = 0;
  const size_t digitsFrom = at;
  while (at < n - 9 && line[at] >= '0' && line[at] <= '9') {
    if (at - digitsFrom >= kMaxMinuteDigits) return false;
    minute = minute * 10 + (line[at] - '0');
    ++at;
  }
  if (at == digitsFrom || line[at] != ' ' || (line[digitsFrom] == '0' && at - digitsFrom > 1)) return false;
  ++at;
  const size_t fieldLength = n - 9 - at;
  if (r.kind == RecordKind::kUsage) {
    if (fieldLength != 16 || !ReadHex(line + at, 16, &r.programKey)) return false;
  } else {
    if (fieldLength == 0 || fieldLength > kMaxHost) return false;
    for (size_t i = at; i < n - 9; ++i)
      if (!HostByte(line[i])) return false;
    r.host = line + at;
    r.hostLength = fieldLength;
  }
  r.minute = minute;
  *out = r;
  return true;
}

std::string RecordFileName(RecordKind kind, int year, int month, int day, const std::string& sid, int variant) {
  char date[32];
  snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
  const std::string tail = variant > 0 ? "-v" + std::to_string(variant) : std::string();
  return std::string(kind == RecordKind::kUsage ? "usage-" : "sites-") + date + "-" + sid + tail + ".txt";
}

bool ParseRecordFileName(const std::string& name, RecordKind* kind, int* year, int* month, int* day,
                         std::string* sid, int* variant) {
  // "usage-" 8 digits "-" SID ".txt"
  if (name.size() < 6 + 8 + 1 + 4 + 4 || name.compare(name.size() - 4, 4, ".txt") != 0 || name[14] != '-')
    return false;
  RecordKind k;
  if (name.compare(0, 6, "usage-") == 0) k = RecordKind::kUsage;
  else if (name.compare(0, 6, "sites-") == 0) k = RecordKind::kSite;
  else return false;
  int v[3] = {0, 0, 0};
  const size_t from[3] = {6, 10, 12}, len[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f)
    for (size_t i = from[f]; i < from[f] + len[f]; ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
      v[f] = v[f] * 10 + (name[i] - '0');
    }
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31) return false;
  std::string s = name.substr(15, name.size() - 4 - 15);
  int number = 0;
  const size_t mark = s.rfind("-v");
  if (mark != std::string::npos) {
    const size_t digits = s.size() - mark - 2;
    if (digits == 0 || digits > 9 || s[mark + 2] == '0') return false;
    for (size_t i = mark + 2; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      number = number * 10 + (s[i] - '0');
    }
    s.resize(mark);
  }
  if (s.compare(0, 4, "S-1-") != 0) return false;
  for (char c : s)
    if (!(c == 'S' || c == '-' || (c >= '0' && c <= '9'))) return false;
  *kind = k;
  *year = v[0];
  *month = v[1];
  *day = v[2];
  *sid = s;
  if (variant) *variant = number;
  return true;
}

std::vector<std::string> ExpiredRecordFiles(const std::vector<std::string>& names, int64_t today, int keepDays) {
  if (keepDays < 1) keepDays = 3;
  const int keepMinutes = keepDays > 31 ? keepDays : 31;
  std::vector<std::string> out;
  for (const std::string& name : names) {
    RecordKind kind;
    int y, m, d;
    std::string sid;
    if (!ParseRecordFileName(name, &kind, &y, &m, &d, &sid)) continue;
    const int64_t age = today - DaysOf(y, m, d);
    if (age >= (kind == RecordKind::kSite ? keepDays : keepMinutes)) out.push_back(name);
  }
  return out;
}

const void* RecordLines::memchrFrom(const char* p, size_t n) { return memchr(p, '\n', n); }

void RecordLines::Keep(const char* p, size_t n) {
  if (overlong_) return;
  if (carry_.size() + n > kMaxLine) {
    carry_.clear();
    overlong_ = true;
    return;
  }
  carry_.append(p, n);
}

}  // namespace qv
