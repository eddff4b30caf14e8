#include "lists/namelists.h"

#include <fstream>
#include <sstream>

#include "filter/textnorm.h"

namespace lists {

namespace {

bool LooksLikeAddress(const std::string& token) {
  if (token.empty()) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':' ||
          c == '%'))
      return false;
  return token.find('.') != std::string::npos || token.find(':') != std::string::npos;
}

bool Normalise(std::string token, std::string* out) {
  // "*.example.com" and ".example.com" both become "example.com".
  if (token.size() >= 2 && token[0] == '*' && token[1] == '.') token.erase(0, 2);
  while (!token.empty() && token[0] == '.') token.erase(0, 1);
  char host[qv::kMaxHostLength + 1];
  const size_t n = qv::NormalizeHost(token.data(), token.size(), host);
  if (n == 0) return false;
  std::string name(host, n);
  while (name.compare(0, 4, "www.") == 0 && name.find('.', 4) != std::string::npos) name.erase(0, 4);
  if (name.find('.') == std::string::npos) return false;
  // A prefix test, so "localhostfoo.com" is refused as well.
  if (name.compare(0, 9, "localhost") == 0) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  *out = name;
  return true;
}

void TakeLine(const std::string& raw, NameSet* out) {
  // Text after '#' is dropped, including a comment that follows a name.
  std::string line = raw.substr(0, raw.find('#'));
  std::istringstream words(line);
  std::vector<std::string> tokens;
  for (std::string t; words >> t;) tokens.push_back(t);
  if (tokens.empty()) return;
  size_t first = 0;
  // With an address first and more words, every later word is a name; otherwise only the first
  // word is tried, so "example.com extra" yields "example.com" alone.
  if (tokens.size() > 1 && LooksLikeAddress(tokens[0])) first = 1;
  for (size_t i = first; i < tokens.size() && (first == 1 || i == 0); ++i) {
    std::string name;
    if (Normalise(tokens[i], &name)) out->insert(name);
  }
}

uint64_t Fnv(const std::string& s, uint64_t salt) {
  // The salt changes the starting value, so the two splits below choose different names.
  uint64_t h = 1469598103934665603ull ^ salt;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 33);
}

}  // namespace

// Names are added to what out already holds; false only when the file cannot be opened or the
// stream fails.
bool ReadNameList(const std::string& path, NameSet* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) TakeLine(line, out);
  return !in.bad();
}

bool ReadTopSites(const std::string& path, NameSet* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  static const std::string kKey = "\"rootDomain\"";
  // Each key's value is the next quoted string after the following colon; an unmatched quote
  // returns false, keeping the names already inserted.
  for (size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
    const size_t open = text.find('"', text.find(':', at + kKey.size()));
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) return false;
    std::string name;
    if (Normalise(text.substr(open + 1, close - open - 1), &name)) out->insert(name);
  }
  return true;
}

// The match must end on a label boundary: "example.com" is not under "ample.com", since 'x'
// precedes the suffix.
bool IsAtOrUnder(const std::string& name, const std::string& parent) {
  if (name.size() < parent.size()) return false;
  if (name.compare(name.size() - parent.size(), parent.size(), parent) != 0) return false;
  return name.size() == parent.size() || name[name.size() - parent.size() - 1] == '.';
}

// Tries the whole name, then each suffix after a dot: for "a.b.c", "a.b.c", "b.c", "c". Returns
// the longest listed one.
std::string CoveringName(const NameSet& listed, const std::string& name) {
  for (size_t at = 0;;) {
    const std::string part = name.substr(at);
    if (listed.count(part)) return part;
    const size_t dot = name.find('.', at);
    if (dot == std::string::npos) return std::string();
    at = dot + 1;
  }
}

NameSet Folded(const NameSet& names) {
  NameSet out;
  for (const std::string& n : names) {
    const size_t dot = n.find('.');
    // A name goes when any proper parent is in the set: "x.example.com" is dropped if
    // "example.com" is listed.
    if (dot != std::string::npos && !CoveringName(names, n.substr(dot + 1)).empty()) continue;
    out.insert(n);
  }
  return out;
}

// Only digits and exactly three dots pass.
bool IsAddress(const std::string& name) {
  int dots = 0;
  for (char c : name) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

// One name in five on average, fixed by the name alone.
bool HeldOut(const std::string& name) { return Fnv(name, 0x5EED) % 5 == 0; }
// A different salt, one in four.
bool CalibrationSlice(const std::string& name) { return Fnv(name, 0xCA11) % 4 == 0; }

}  // namespace lists
