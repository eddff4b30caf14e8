// Requests to the service over its named pipe, from programs of the signed-in
// accounts (the child's notifier, the control program). One message each
// way: a request is a verb on the first line and "name=value" lines after
// it; a reply is "ok" or "error" on the first line and the same lines.
// Pure: the message's bytes are given with their length.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mgsvc {

constexpr size_t kMaxRequestBytes = 4096;
constexpr size_t kMaxRequestFields = 32;

struct Request {
  std::string verb;  // lower-case letters and '-', at most 32
  std::vector<std::pair<std::string, std::string>> fields;
  // The value of name, or null.
  const std::string* Field(const std::string& name) const;
};

// False for a message that is no request: empty, longer than
// kMaxRequestBytes, a verb of other characters, a line without '=' or a
// name of other characters than [a-z0-9-], a NUL or a control character
// other than the line ends (LF or CR LF), more than kMaxRequestFields fields.
bool ParseRequest(const char* data, size_t n, Request* out);

// Zeroes the values (a password among them) and drops the fields.
void Wipe(Request* request);

struct Reply {
  bool ok = false;
  std::vector<std::pair<std::string, std::string>> fields;
};
// The reply's message; a value's line ends are left out.
std::string FormatReply(const Reply& reply);

}  // namespace mgsvc
