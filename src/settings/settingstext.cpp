/*
 * Builds, seals, unseals and reads the settings text, a series of key-value lines each ended by CR
 * LF. SealSettingsText scrambles the text with XorScramble and appends the eight-character
 * SettingsChecksum of the plain text. UnsealSettingsBytes undoes the scramble on a byte buffer and
 * compares a recomputed sum with ParseLeadingInt of the trailing field. FindSettingsValue and
 * FindLineValues pull raw values out by key, and the Read...Value helpers turn a value into a
 * flag, a digit or a time. BuildDefaultSettingsText and ReplacePasswordInText produce whole texts
 * ready to be sealed.
 */
#include "settings/settingstext.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

const char kScrambleKey[] = "fenwa";
const char kFactoryPassword[] = "480273";

const char kKeyPassword[] = "Password:";
const char kKeyEnableLog[] = "Enable log:";
const char kKeyLogSaveTime[] = "Log save time:";
const char kKeyEnableAdultFilter[] = "Enable adult filter:";
const char kKeyAdultFilterDegree[] = "Adult filter degree:";
const char kKeyFlashFilter[] = "Flash Window filter:";
const char kKeyPopupFilter[] = "Open Window filter:";
const char kKeyWebVideoFilter[] = "Web Video filter:";
const char kKeyEnableProgramFilter[] = "Enable program filter:";
const char kKeyProgramFilterType[] = "Program filter type:";
const char kKeyProgramList[] = "Program list:";
const char kKeyProgramName[] = "program name:";
const char kKeyProgramPath[] = "program path:";
const char kKeyTalkLimitName[] = "Talk limit name:";
const char kKeyEnableTimeLimit[] = "Enable time limit:";
const char kKeyInstallDate[] = "install date:";
const char kKeyPortList[] = "Port list:";
const char kKeyTimeZone[] = "Time zone:";
const char kKeyAllowedSite[] = "Allowed site:";
const char kKeyBlockedSite[] = "Blocked site:";

const char* const kTimeKeys[kTimeKeyCount] = {
    "MonStartTime:", "MonEndTime:", "TueStartTime:", "TueEndTime:", "WedStartTime:",
    "WedEndTime:",   "ThuStartTime:", "ThuEndTime:", "FriStartTime:", "FriEndTime:",
    "SatStartTime:", "SatEndTime:", "SunStartTime:", "SunEndTime:"};

// XOR undoes itself with the same key, so one function serves both sealing and unsealing. Byte i
// uses key[i % keyLen], so with a five-byte key byte 7 uses key[2]. An empty key leaves buf
// unchanged.
void XorScramble(char* buf, const char* key, size_t len) {
  const size_t keyLen = strlen(key);
  if (keyLen == 0) return;
  for (size_t i = 0; i < len; ++i) buf[i] = static_cast<char>(buf[i] ^ key[i % keyLen]);
}

int SettingsChecksum(const char* text, size_t len) {
  // Accumulate unsigned so the wrap is defined; the result is the int it stands for.
  unsigned sum = 0;
  for (size_t i = 0; i < len; ++i)
    sum += static_cast<unsigned>(static_cast<int>(static_cast<signed char>(text[i])));
  return static_cast<int>(sum);
}

bool SealSettingsText(const char* text, std::string* sealed) {
  const size_t len = strlen(text);
  // The limit leaves room for the eight checksum characters within kSettingsCapacity, the size
  // UnsealSettingsBytes caps its input to.
  if (len > kMaxSettingsTextLength) return false;
  char checksum[32];
  // %08d counts a minus sign in its width: 123 gives "00000123" and -28 gives "-0000028". Sums
  // from 100000000 up, or from -10000000 down, give nine or more characters and are refused below.
  int width = snprintf(checksum, sizeof checksum, "%08d", SettingsChecksum(text, len));
  // A ninth character would be dropped and the file would never verify.
  if (width != static_cast<int>(kChecksumLength)) return false;
  std::string out(text, len);
  XorScramble(&out[0], kScrambleKey, len);
  // The checksum is appended unscrambled, after the scrambled text.
  out.append(checksum, kChecksumLength);
  *sealed = std::move(out);
  return true;
}

UnsealResult UnsealSettingsBytes(const char* bytes, size_t n, char* out, size_t outSize) {
  // Since n is at least 10 here, textLen below is at least 2 and the subtraction cannot wrap.
  if (n < kMinSettingsFileLength) return UnsealResult::kTooShort;
  // Bytes past the capacity are ignored, so the checksum is then taken from the last eight bytes
  // of the capped range.
  if (n > kSettingsCapacity) n = kSettingsCapacity;
  const size_t textLen = n - kChecksumLength;
  // The extra zeroed byte gives the strlen below a terminator even when the text holds no NUL.
  std::vector<char> work(textLen + 1, '\0');
  memcpy(work.data(), bytes, textLen);
  XorScramble(work.data(), kScrambleKey, textLen);
  // The zeroed ninth byte ends the field for ParseLeadingInt.
  char field[kChecksumLength + 1] = {};
  memcpy(field, bytes + textLen, kChecksumLength);

  const size_t len = strlen(work.data());  // a NUL byte ends the text early
  if (len + 1 > outSize) return UnsealResult::kNoRoom;
  memcpy(out, work.data(), len + 1);
  // out is filled before the comparison, so a damaged file still yields its text. The sum covers
  // only the bytes before the first NUL, as SealSettingsText summed strlen(text) bytes.
  return SettingsChecksum(work.data(), len) == ParseLeadingInt(field) ? UnsealResult::kOk
                                                                      : UnsealResult::kMismatch;
}

int ParseLeadingInt(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    // Clamping at INT_MAX + 1 keeps v from overflowing on long digit runs and still lets
    // "-2147483648" reach INT_MIN exactly.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  // Example: "-99999999999" gives INT_MIN and "99999999999" gives INT_MAX.
  if (negative) return static_cast<int>(-v < INT_MIN ? INT_MIN : -v);
  return static_cast<int>(v > INT_MAX ? INT_MAX : v);
}

bool FindSettingsValue(const char* text, const char* key, char* value, size_t valueSize) {
  if (valueSize == 0) return false;
  // strstr matches anywhere in the text, not only at a line start, and it is case-sensitive.
  const char* at = strstr(text, key);
  if (!at) return false;
  // The search starts at the key, so the first CR LF after it ends the value.
  const char* end = strstr(at, "\r\n");
  if (!end) return false;
  const char* start = at + strlen(key);
  // The key may itself hold the CR LF's bytes only if it ends in CR; then the
  // value is empty rather than negative in length.
  size_t len = end > start ? static_cast<size_t>(end - start) : 0;
  // Example: with valueSize 256, a 300-byte value is cut to 255 bytes plus the NUL.
  if (len > valueSize - 1) len = valueSize - 1;
  memcpy(value, start, len);
  value[len] = '\0';
  return true;
}

std::vector<std::string> FindLineValues(const char* text, const char* key) {
  std::vector<std::string> values;
  const size_t keyLen = strlen(key);
  if (keyLen == 0) return values;  // no key: no line of it
  // Each next search starts past the current key, so the same match is never found twice.
  for (const char* at = strstr(text, key); at; at = strstr(at + keyLen, key)) {
    // A match counts only at the start of the text or right after an LF, which skips the key's
    // text inside another line.
    if (at != text && at[-1] != '\n') continue;
    const char* start = at + keyLen;
    const char* end = strstr(start, "\r\n");
    // With no CR LF after this match, none can follow any later match either, so the search stops.
    if (!end) break;
    size_t len = static_cast<size_t>(end - start);
    if (len > kValueSize - 1) len = kValueSize - 1;
    values.emplace_back(start, len);
  }
  return values;
}

// An empty value reads as false because its first byte is the NUL.
bool ReadFlagValue(const char* value) { return value[0] == '1'; }

int ReadDigitValue(const char* value) {
  // Only the first character counts: "12" reads as 1, and "x" or "" read as 0.
  return value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 0;
}

namespace {
// The number in the two characters at pos, or 0 when the value ends before pos.
int TwoCharField(const char* value, size_t len, size_t pos) {
  if (pos >= len) return 0;
  // The copy holds at most two characters, so ParseLeadingInt cannot read on into the next field.
  char field[3] = {value[pos], pos + 1 < len ? value[pos + 1] : '\0', '\0'};
  return ParseLeadingInt(field);
}
}  // namespace

// Reads fixed positions 0, 3 and 6; the separators are not checked. Example: "23:59:59" gives 23,
// 59 and 59. "7:30" gives hour 7, since parsing stops at ':', and minute 0, since position 4 lies
// past the end, and second 0.
void ReadTimeValue(const char* value, int& hour, int& minute, int& second) {
  const size_t len = strlen(value);
  hour = TwoCharField(value, len, 0);
  minute = TwoCharField(value, len, 3);
  second = TwoCharField(value, len, 6);
}

std::string BuildDefaultSettingsText() {
  std::string t;
  auto line = [&t](const char* key, const char* value) {
    t += key;
    t += value;
    t += "\r\n";
  };
  line(kKeyPassword, kFactoryPassword);
  line(kKeyEnableLog, "0");
  line(kKeyLogSaveTime, "3");
  line(kKeyEnableAdultFilter, "0");
  line(kKeyAdultFilterDegree, "1");
  line(kKeyFlashFilter, "0");
  line(kKeyPopupFilter, "0");
  // An empty value still yields its line, "Port list:" followed by CR LF.
  line(kKeyPortList, "");
  line(kKeyEnableProgramFilter, "0");
  line(kKeyProgramFilterType, "0");
  line(kKeyProgramList, "");
  line(kKeyEnableTimeLimit, "0");
  // Even indices are the start keys and odd indices the end keys, so each day's range spans
  // 00:00:00 to 23:59:59.
  for (int i = 0; i < kTimeKeyCount; ++i) line(kTimeKeys[i], i % 2 == 0 ? "00:00:00" : "23:59:59");
  return t;
}

bool ReplacePasswordInText(const char* text, const char* newPassword, std::string* out) {
  // Refusing CR or LF keeps the line structure intact. Refusing more than 255 bytes lets
  // FindSettingsValue, with kValueSize, read the password back whole.
  if (strpbrk(newPassword, "\r\n") || strlen(newPassword) > kValueSize - 1) return false;
  const char* at = strstr(text, kKeyPassword);
  if (!at) return false;
  const char* valueStart = at + strlen(kKeyPassword);
  const char* end = strstr(at, "\r\n");
  if (!end) return false;
  // Copies everything up to and including the key, then the new password, then the rest from the
  // CR LF on, so all other lines stay byte for byte.
  std::string t(text, valueStart);
  t += newPassword;
  t += end;
  *out = std::move(t);
  return true;
}
