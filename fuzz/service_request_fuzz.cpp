// Requests on the service's pipe, over any message: a request read has a
// verb and fields within the limits, its reply is one line per field, and
// wiping it leaves no field.
#include <cstdint>
#include <string>

#include "service/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mgsvc::Request r;
  if (!mgsvc::ParseRequest(reinterpret_cast<const char*>(data), size, &r)) return 0;
  if (r.verb.empty() || r.verb.size() > 32 || r.fields.size() > mgsvc::kMaxRequestFields) __builtin_trap();
  mgsvc::Reply reply;
  reply.ok = true;
  reply.fields = r.fields;
  const std::string text = mgsvc::FormatReply(reply);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (lines != r.fields.size() + 1) __builtin_trap();
  mgsvc::Wipe(&r);
  if (!r.fields.empty()) __builtin_trap();
  return 0;
}
