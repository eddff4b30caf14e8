/*
 * Reads, edits and writes the per-account pause and extra-time grants that sit as lines in the
 * settings text, with every time held as whole UTC minutes. ReadAccountGrants parses those lines
 * through SplitSid and ParseUtcMinutes. Pause and AddExtraTime first drop expired grants and then
 * edit one account's entry. GrantLines formats the grants back into lines, and WithGrants removes
 * a text's old grant lines and appends the new ones at its end. Dates use a Gregorian day count
 * from 1970-01-01 in which years start in March, so a leap day falls at the end of its year.
 */
#include "settings/grants.h"

#include <cstdio>
#include <cstring>

#include "settings/profiles.h"
#include "settings/settingstext.h"

const char kKeyPause[] = "Pause:";
const char kKeyExtraTime[] = "Extra time:";

namespace {

// Counts the days from 1970-01-01 to a date, working in 400-year eras of 146097 days. For example,
// 1970-01-01 becomes y=1969, era 4, yoe 369 and doy 306, so 584388+134685+92-3+306-719468 gives 0.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as months 11 and 12 of the previous March-based year.
  y -= m <= 2;
  // This rounds down for negative years, so yoe always stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// This is the inverse of DaysFromCivil. It shifts the count to start on 0000-03-01, splits it into
// an era and a day of the era, and then recovers the March-based year, month and day.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(*m <= 2 ? era * 400 + yoe + 1 : era * 400 + yoe);
}

// Reads exactly n decimal digits starting at position at. It fails when the string is too short or
// holds any non-digit, including a sign or a space, and out is left unchanged on failure.
bool Digits(const std::string& s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// "SID=rest": false when the SID is none.
bool SplitSid(const std::string& value, std::string* sid, std::string* rest) {
  const size_t eq = value.find('=');
  if (eq == std::string::npos) return false;
  *sid = value.substr(0, eq);
  *rest = value.substr(eq + 1);
  // A value with no '=' or with a malformed SID is refused. sid and rest may already have been
  // overwritten by then.
  return IsSidText(*sid);
}

// end bounds each comparison, so a last line that is shorter than a key and has no LF is never
// read past its end.
bool IsGrantLine(const char* line, const char* end) {
  for (const char* key : {kKeyPause, kKeyExtraTime}) {
    const size_t n = strlen(key);
    if (static_cast<size_t>(end - line) >= n && memcmp(line, key, n) == 0) return true;
  }
  return false;
}

}  // namespace

// No range check is made here. The hour and minute are added as given.
UtcMinutes UtcMinutesOf(int year, int month, int day, int hour, int minute) {
  return DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute;
}

std::string FormatUtcMinutes(UtcMinutes m) {
  // This is floor division. Minute -1 gives days -1 and inDay 1439, which prints as
  // 1969-12-31T23:59Z.
  const int64_t days = (m >= 0 ? m : m - 1439) / 1440;
  const int inDay = static_cast<int>(m - days * 1440);
  int y, mo, d;
  CivilFromDays(days, &y, &mo, &d);
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02dZ", y, mo, d, inDay / 60, inDay % 60);
  return text;
}

bool ParseUtcMinutes(const std::string& t, UtcMinutes* m) {
  int y, mo, d, h, mi;
  // Only the fixed 17-character shape YYYY-MM-DDTHH:MMZ passes this check.
  if (t.size() != 17 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != 'Z') return false;
  if (!Digits(t, 0, 4, &y) || !Digits(t, 5, 2, &mo) || !Digits(t, 8, 2, &d) || !Digits(t, 11, 2, &h) ||
      !Digits(t, 14, 2, &mi))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59) return false;
  int cy, cm, cd;
  // The date is round-tripped. For example, 2025-02-30 counts as 2025-03-02, so cm comes back as 3
  // and the date is refused.
  CivilFromDays(DaysFromCivil(y, mo, d), &cy, &cm, &cd);
  if (cd != d || cm != mo) return false;  // the 31st of a shorter month
  *m = UtcMinutesOf(y, mo, d, h, mi);
  return true;
}

// The first grant for the SID decides the result. An expired grant and a missing grant both give
// 0.
UtcMinutes AccountGrants::PausedUntil(const std::string& sid, UtcMinutes now) const {
  for (const PauseGrant& p : pauses)
    if (p.sid == sid) return p.until > now ? p.until : 0;
  return 0;
}

int AccountGrants::ExtraMinutes(const std::string& sid, UtcMinutes now) const {
  for (const ExtraGrant& e : extras)
    if (e.sid == sid) return e.until > now ? e.minutes : 0;
  return 0;
}

// Only grants that end strictly after now are kept. A grant that ends exactly at now is already
// over, in the same way PausedUntil treats it.
void AccountGrants::DropExpired(UtcMinutes now) {
  std::vector<PauseGrant> p;
  for (const PauseGrant& g : pauses)
    if (g.until > now) p.push_back(g);
  pauses.swap(p);
  std::vector<ExtraGrant> e;
  for (const ExtraGrant& g : extras)
    if (g.until > now) e.push_back(g);
  extras.swap(e);
}

void AccountGrants::Pause(const std::string& sid, UtcMinutes until, UtcMinutes now) {
  DropExpired(now);
  // After an erase, i-- makes the loop check again the slot that the next element moved into, so
  // every entry for the SID goes. The unsigned wrap at 0 is well defined.
  for (size_t i = 0; i < pauses.size(); ++i)
    if (pauses[i].sid == sid) pauses.erase(pauses.begin() + i--);
  // An until at or before now, or a bad SID, leaves the account with no pause; this is how a pause
  // is lifted.
  if (until > now && IsSidText(sid)) pauses.push_back({sid, until});
}

void AccountGrants::AddExtraTime(const std::string& sid, int minutes, UtcMinutes dayEnd, UtcMinutes now) {
  DropExpired(now);
  if (minutes <= 0 || dayEnd <= now || !IsSidText(sid)) return;
  for (ExtraGrant& e : extras) {
    if (e.sid != sid) continue;
    // Each part is capped at 1440 before the sum, so the sum cannot exceed 2880. For example, 30
    // already given for the same dayEnd plus 45 gives 75. A grant for another day counts as 0, so
    // it is replaced by 45.
    const int sum = (e.until == dayEnd ? e.minutes : 0) + (minutes > 1440 ? 1440 : minutes);
    e.minutes = sum > 1440 ? 1440 : sum;
    e.until = dayEnd;
    return;
  }
  extras.push_back({sid, minutes > 1440 ? 1440 : minutes, dayEnd});
}

AccountGrants ReadAccountGrants(const char* text) {
  AccountGrants g;
  if (!text) return g;
  std::string sid, rest;
  for (const std::string& v : FindLineValues(text, kKeyPause)) {
    PauseGrant p;
    if (!SplitSid(v, &p.sid, &rest) || !ParseUtcMinutes(rest, &p.until)) continue;
    bool seen = false;
    // The first line for a SID holds, and any later duplicate is skipped.
    for (const PauseGrant& q : g.pauses) seen = seen || q.sid == p.sid;
    if (seen) continue;
    g.pauses.push_back(p);
  }
  for (const std::string& v : FindLineValues(text, kKeyExtraTime)) {
    ExtraGrant e;
    if (!SplitSid(v, &e.sid, &rest)) continue;
    const size_t comma = rest.find(',');
    // A comma at position 1 to 4 limits the minutes to one to four digits. In
    // "30,2026-12-13T16:00Z" the comma is at 2.
    if (comma == std::string::npos || comma == 0 || comma > 4) continue;
    if (!Digits(rest, 0, comma, &e.minutes) || e.minutes < 1 || e.minutes > 1440) continue;
    if (!ParseUtcMinutes(rest.substr(comma + 1), &e.until)) continue;
    bool seen = false;
    for (const ExtraGrant& q : g.extras) seen = seen || q.sid == e.sid;
    if (!seen) g.extras.push_back(e);
  }
  return g;
}

std::string GrantLines(const AccountGrants& g) {
  std::string t;
  // All pauses are written first, then all extras. Values are written as they are held, with no
  // further checks.
  for (const PauseGrant& p : g.pauses) t += std::string(kKeyPause) + p.sid + "=" + FormatUtcMinutes(p.until) + "\r\n";
  for (const ExtraGrant& e : g.extras)
    t += std::string(kKeyExtraTime) + e.sid + "=" + std::to_string(e.minutes) + "," + FormatUtcMinutes(e.until) + "\r\n";
  return t;
}

std::string WithGrants(const std::string& text, const AccountGrants& grants) {
  std::string out;
  const char* p = text.c_str();
  const char* const stop = p + text.size();
  while (p < stop) {
    // Lines are split on LF only. A final line without an LF is still checked and copied.
    const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(stop - p)));
    const char* end = lf ? lf + 1 : stop;
    // Any line that starts with a key is dropped, even one whose value is malformed.
    if (!IsGrantLine(p, end)) out.append(p, end);
    p = end;
  }
  // A text cut short of its last line end still gets whole lines after it.
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  // An empty text yields only the grant lines.
  return out + GrantLines(grants);
}
