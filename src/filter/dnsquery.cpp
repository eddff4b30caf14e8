#include "filter/bytereader.h"
#include "filter/dnsmessage.h"
#include "filter/protocols.h"

namespace qv {

bool ParseDnsQuestion(const uint8_t* data, size_t n, bool overTcp, DnsQuestion* q, char name[kMaxHostLength + 1]) {
  name[0] = '\0';
  *q = DnsQuestion();
  if (!data) return false;
  size_t at = 0;
  if (overTcp) {
    if (n < 2) return false;
    const size_t declared = (size_t{data[0]} << 8) | data[1];
    at = 2;
    if (declared < n - 2) n = declared + 2;  // bytes after the first message are not its own
  }
  ByteReader r(data + at, n - at);
  size_t id = 0, flags = 0, questions = 0;
  if (!r.U16(&id) || !r.U16(&flags) || !r.U16(&questions) || !r.Skip(6)) return false;
  const bool response = (flags & 0x8000) != 0;
  const unsigned opcode = (flags >> 11) & 0x0F;
  if (response || opcode != 0 || questions == 0) return false;

  // Labels into a dotted name; a query's name has no compression pointers.
  char dotted[kMaxHostLength + 1];
  size_t len = 0;
  for (;;) {
    size_t label = 0;
    if (!r.U8(&label)) return false;
    if (label == 0) break;
    if (label > 63) return false;  // pointer or reserved label type
    const uint8_t* bytes = r.Take(label);
    if (!bytes) return false;
    if (len + (len ? 1 : 0) + label > kMaxHostLength) return false;
    if (len) dotted[len++] = '.';
    for (size_t i = 0; i < label; ++i) {
      const char c = static_cast<char>(bytes[i]);
      if (c == '.' || c == '\0') return false;  // a label holding a dot would shift the name's parts
      dotted[len++] = c;
    }
  }
  size_t type = 0, klass = 0;
  if (len == 0 || !r.U16(&type) || !r.U16(&klass)) return false;
  const size_t normal = NormalizeHost(dotted, len, name);
  if (normal == 0) return false;
  q->nameLength = normal;
  q->id = static_cast<uint16_t>(id);
  q->type = static_cast<uint16_t>(type);
  q->klass = static_cast<uint16_t>(klass);
  q->end = static_cast<size_t>(r.data() - data);
  return true;
}

size_t ParseDnsQueryName(const uint8_t* data, size_t n, bool overTcp, char out[kMaxHostLength + 1]) {
  DnsQuestion q;
  return ParseDnsQuestion(data, n, overTcp, &q, out) ? q.nameLength : 0;
}

}  // namespace qv
