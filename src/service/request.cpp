/*
 * Parses a pipe message into a verb and its name=value fields, zeroes field values once they are
 * done with, and turns a reply into text. ParseRequest builds into a local Request and moves it
 * into out only after every line has passed, first wiping out's old values. A rejected line wipes
 * the fields built so far. FormatReply drops CR and LF from values, so a value can never add a
 * line of its own.
 */
#include "service/request.h"

#include <cstring>

namespace mgsvc {
namespace {

bool NameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Through a volatile pointer, so that the stores are not left out.
void WipeBytes(char* p, size_t n) {
  volatile char* v = p;
  while (n--) *v++ = 0;
}

}  // namespace

const std::string* Request::Field(const std::string& name) const {
  for (const auto& f : fields)
    if (f.first == name) return &f.second;
  return nullptr;
}

bool ParseRequest(const char* data, size_t n, Request* out) {
  if (!data || n == 0 || n > kMaxRequestBytes) return false;
  Request r;
  // The limit checked before each new field keeps the count within this reservation.
  r.fields.reserve(kMaxRequestFields);  // no value is moved to a new place
  size_t at = 0;
  bool first = true;
  while (at < n) {
    size_t end = at;
    while (end < n && data[end] != '\n') ++end;
    size_t lineEnd = end;
    if (lineEnd > at && data[lineEnd - 1] == '\r') --lineEnd;
    const char* line = data + at;
    const size_t length = lineEnd - at;
    // A last line without LF ends at n. Otherwise the next line starts past the LF: "ping\r\nx=1"
    // gives "ping", then "x=1".
    at = end < n ? end + 1 : n;
    for (size_t i = 0; i < length; ++i)
      if (static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7f) return Wipe(&r), false;
    if (first) {
      if (length == 0 || length > 32) return false;
      for (size_t i = 0; i < length; ++i)
        if (!(line[i] >= 'a' && line[i] <= 'z') && line[i] != '-') return false;
      r.verb.assign(line, length);
      first = false;
      continue;
    }
    // Blank lines after the verb are skipped, not refused.
    if (length == 0) continue;
    const char* eq = static_cast<const char*>(memchr(line, '=', length));
    if (!eq || eq == line) return Wipe(&r), false;
    for (const char* c = line; c < eq; ++c)
      if (!NameChar(*c)) return Wipe(&r), false;
    if (r.fields.size() >= kMaxRequestFields) return Wipe(&r), false;
    // Values are made in place: a password is never copied about.
    r.fields.emplace_back(std::string(line, eq), std::string());
    // The value is written into a string that is already in the vector.
    r.fields.back().second.assign(eq + 1, line + length);
  }
  if (first) return false;
  Wipe(out);
  *out = std::move(r);
  return true;
}

void Wipe(Request* r) {
  for (auto& f : r->fields) WipeBytes(&f.second[0], f.second.size());
  r->fields.clear();
}

std::string FormatReply(const Reply& reply) {
  std::string out = reply.ok ? "ok\n" : "error\n";
  for (const auto& f : reply.fields) {
    out += f.first + "=";
    for (char c : f.second)
      if (c != '\r' && c != '\n') out += c;
    out += "\n";
  }
  return out;
}

}  // namespace mgsvc
