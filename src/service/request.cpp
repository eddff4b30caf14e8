#include "service/request.h"

namespace mgsvc {
namespace {

bool NameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

const std::string* Request::Field(const std::string& name) const {
  for (const auto& f : fields)
    if (f.first == name) return &f.second;
  return nullptr;
}

bool ParseRequest(const char* data, size_t n, Request* out) {
  if (!data || n == 0 || n > kMaxRequestBytes) return false;
  Request r;
  size_t at = 0;
  bool first = true;
  while (at < n) {
    size_t end = at;
    while (end < n && data[end] != '\n') ++end;
    size_t lineEnd = end;
    if (lineEnd > at && data[lineEnd - 1] == '\r') --lineEnd;
    const std::string line(data + at, lineEnd - at);
    at = end < n ? end + 1 : n;
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    if (first) {
      if (line.empty() || line.size() > 32) return false;
      for (char c : line)
        if (!(c >= 'a' && c <= 'z') && c != '-') return false;
      r.verb = line;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    for (size_t i = 0; i < eq; ++i)
      if (!NameChar(line[i])) return false;
    if (r.fields.size() >= kMaxRequestFields) return false;
    r.fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  if (first) return false;
  *out = r;
  return true;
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
