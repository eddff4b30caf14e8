/*
 * Maps search engines' host names to their safe-mode names and rewrites a DNS query to ask for
 * one. ForEachSafeSearchName enumerates the same Google patterns and kNames table that
 * SafeSearchName matches; AskInstead keeps the query's header and the bytes from its type on,
 * swaps in the safe name's labels, and fills AskedInstead for AnswerAsAsked.
 */
#include "filter/safesearch.h"

#include <cstring>

#include "filter/dnsmessage.h"

namespace qv {

namespace {

bool Is(const char* host, size_t n, const char* name) { return strlen(name) == n && memcmp(host, name, n) == 0; }

bool TwoLetters(const char* s, size_t n) {
  return n == 2 && s[0] >= 'a' && s[0] <= 'z' && s[1] >= 'a' && s[1] <= 'z';
}

// "google.com", and Google's country domains: google.xx, google.com.xx,
// google.co.xx, each also under "www.".
bool IsGoogleSearch(const char* host, size_t n) {
  if (n > 4 && memcmp(host, "www.", 4) == 0) host += 4, n -= 4;
  if (n < 7 || memcmp(host, "google.", 7) != 0) return false;
  const char* s = host + 7;
  size_t k = n - 7;
  // The country part is any two lower-case letters: google.de has 2 left, google.com.au 6,
  // google.co.uk 5.
  if (k == 3 && memcmp(s, "com", 3) == 0) return true;
  if (TwoLetters(s, k)) return true;
  if (k == 6 && memcmp(s, "com.", 4) == 0) return TwoLetters(s + 4, 2);
  if (k == 5 && memcmp(s, "co.", 3) == 0) return TwoLetters(s + 3, 2);
  return false;
}

struct SafeName {
  const char* name;
  const char* safe;
};

// Matched whole and exactly; a subdomain not listed here is left alone.
const SafeName kNames[] = {
    {"www.youtube.com", "restrict.youtube.com"},
    {"youtube.com", "restrict.youtube.com"},
    {"m.youtube.com", "restrict.youtube.com"},
    {"youtubei.googleapis.com", "restrict.youtube.com"},
    {"youtube.googleapis.com", "restrict.youtube.com"},
    {"www.youtube-nocookie.com", "restrict.youtube.com"},
    {"www.bing.com", "strict.bing.com"},
    {"bing.com", "strict.bing.com"},
    {"duckduckgo.com", "safe.duckduckgo.com"},
    {"www.duckduckgo.com", "safe.duckduckgo.com"},
    {"start.duckduckgo.com", "safe.duckduckgo.com"},
    {"html.duckduckgo.com", "safe.duckduckgo.com"},
    {"yandex.ru", "familysearch.yandex.ru"},
    {"www.yandex.ru", "familysearch.yandex.ru"},
    {"yandex.com", "familysearch.yandex.ru"},
    {"www.yandex.com", "familysearch.yandex.ru"},
    {"ya.ru", "familysearch.yandex.ru"},
    {"www.ya.ru", "familysearch.yandex.ru"},
};

}  // namespace

const char* SafeSearchName(const char* host, size_t n) {
  if (IsGoogleSearch(host, n)) return "forcesafesearch.google.com";
  for (const SafeName& s : kNames)
    if (Is(host, n, s.name)) return s.safe;
  return nullptr;
}

void ForEachSafeSearchName(void (*f)(void* ctx, const char* name, const char* safe), void* ctx) {
  static const char kGoogle[] = "forcesafesearch.google.com";
  for (const char* www : {"", "www."}) {
    // Each name is a temporary that ends when f returns, so f must copy it to keep it.
    f(ctx, (std::string(www) + "google.com").c_str(), kGoogle);
    for (char a = 'a'; a <= 'z'; ++a)
      for (char b = 'a'; b <= 'z'; ++b) {
        const std::string cc{a, b};
        // Two prefixes times 1 + 676 × 3 endings give 4058 Google names.
        for (const char* middle : {"", "com.", "co."}) f(ctx, (std::string(www) + "google." + middle + cc).c_str(), kGoogle);
      }
  }
  for (const SafeName& s : kNames) f(ctx, s.name, s.safe);
}

std::string AskInstead(const uint8_t* query, size_t n, const char* safeName, AskedInstead* asked) {
  DnsQuestion q;
  char name[kMaxHostLength + 1];
  if (!ParseDnsQuestion(query, n, false, &q, name)) return std::string();
  // The asked name's labels end 4 bytes (type, class) before the question does.
  const size_t nameEnd = q.end - 4;
  // The 12-byte header is kept, its counts still right since the question stays, only its name
  // changed.
  std::string out(reinterpret_cast<const char*>(query), 12);
  const size_t safeLength = strlen(safeName);
  // Each dot-separated label becomes a length byte and its bytes, so strict.bing.com becomes 6
  // strict 4 bing 3 com; an empty or over-63-byte label, as from a leading, doubled or trailing
  // dot, gives up.
  for (size_t at = 0; at <= safeLength;) {
    const char* dot = static_cast<const char*>(memchr(safeName + at, '.', safeLength - at));
    const size_t end = dot ? static_cast<size_t>(dot - safeName) : safeLength;
    if (end == at || end - at > 63) return std::string();
    out += static_cast<char>(end - at);
    out.append(safeName + at, end - at);
    at = end + 1;
  }
  out += '\0';
  out.append(reinterpret_cast<const char*>(query) + nameEnd, n - nameEnd);  // type, class and what follows
  asked->id = q.id;
  // Bytes 12 to q.end are the original name, type and class.
  asked->question.assign(reinterpret_cast<const char*>(query) + 12, q.end - 12);
  asked->safeName = safeName;
  return out;
}

}  // namespace qv
