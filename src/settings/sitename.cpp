#include "settings/sitename.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An empty string is not all digits, so an empty port needs its own test.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

}  // namespace

SiteNameFault NormalizeSiteName(const std::string& typed, std::string* host) {
  size_t first = 0, last = typed.size();
  while (first < last && IsSpace(typed[first])) ++first;
  while (last > first && IsSpace(typed[last - 1])) --last;
  std::string s = typed.substr(first, last - first);
  if (s.empty()) return SiteNameFault::kEmpty;
  for (char c : s) {
    // After the trim, any space left lies inside the name.
    if (IsSpace(c)) return SiteNameFault::kSpace;
    if (static_cast<unsigned char>(c) >= 0x80) return SiteNameFault::kNotAscii;
  }

  const size_t scheme = s.find("://");
  if (scheme != std::string::npos && s.find_first_of("/?#") > scheme) s.erase(0, scheme + 3);
  else if (s.compare(0, 2, "//") == 0) s.erase(0, 2);
  // When none of these characters is present, npos keeps the whole string.
  s = s.substr(0, s.find_first_of("/?#\\"));
  const size_t at = s.rfind('@');
  if (at != std::string::npos) s.erase(0, at + 1);
  if (!s.empty() && s[0] == '[') return SiteNameFault::kAddress;  // [2001:db8::1]
  const size_t colon = s.find(':');
  if (colon != std::string::npos) {
    // A second colon can only be an unbracketed IPv6 address.
    if (s.find(':', colon + 1) != std::string::npos) return SiteNameFault::kAddress;  // 2001:db8::1
    const std::string port = s.substr(colon + 1);
    // "host:" with an empty port passes; "host:8o" is kBadCharacter.
    if (!port.empty() && !AllDigits(port)) return SiteNameFault::kBadCharacter;
    s.erase(colon);
  }
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Only one trailing dot and one leading "*." or "." are removed. "..a.com" keeps a leading dot
  // and fails below as an empty label.
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s.compare(0, 2, "*.") == 0) s.erase(0, 2);
  else if (!s.empty() && s[0] == '.') s.erase(0, 1);
  if (s.empty()) return SiteNameFault::kEmpty;
  // The length is checked after all stripping, against the bare host.
  if (s.size() > kMaxSiteNameLength) return SiteNameFault::kTooLong;

  // Labels of letters, digits, '-' and '_', none empty, none over 63 bytes.
  size_t labelStart = 0;
  // i runs up to s.size() inclusive, so the last label is checked as if a dot followed it.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      const size_t len = i - labelStart;
      if (len == 0) return SiteNameFault::kBadCharacter;
      if (len > 63) return SiteNameFault::kTooLong;
      labelStart = i + 1;
      continue;
    }
    const char c = s[i];
    if (!((c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '_')) return SiteNameFault::kBadCharacter;
  }
  const size_t lastDot = s.rfind('.');
  // No top-level domain is all digits: such a name is an address.
  if (AllDigits(s.substr(lastDot == std::string::npos ? 0 : lastDot + 1))) return SiteNameFault::kAddress;
  if (lastDot == std::string::npos) return SiteNameFault::kNoDot;
  if (s.compare(0, 4, "www.") == 0 && s.find('.', 4) != std::string::npos) s.erase(0, 4);
  *host = s;
  return SiteNameFault::kNone;
}

SiteNameFault NormalizeSiteName(const std::wstring& typed, std::wstring* host) {
  // Each character beyond ASCII stands as one byte that is too: the
  // answer is kNotAscii wherever the narrow form would give it.
  std::string narrow;
  narrow.reserve(typed.size());
  for (wchar_t c : typed) narrow += c < 0x80 ? static_cast<char>(c) : '\x80';
  std::string ascii;
  const SiteNameFault fault = NormalizeSiteName(narrow, &ascii);
  // The host holds only ASCII, so widening it byte by byte is exact.
  if (fault == SiteNameFault::kNone) host->assign(ascii.begin(), ascii.end());
  return fault;
}
