// A client's query: header, first question, and the OPT record of EDNS.
#include <cstring>

#include "filter/bytereader.h"
#include "resolver/dnswire.h"
#include "resolver/wirename.h"

namespace qv {

// Names are compared byte for byte; ReadQuestion lowercases A to Z, so two questions read by it
// match regardless of the case the client used.
bool WireQuestion::SameAs(const WireQuestion& o) const {
  return nameLength == o.nameLength && type == o.type && klass == o.klass &&
         memcmp(name, o.name, nameLength) == 0;
}

// Copies the name as length-prefixed labels, root byte included, and records the question's byte
// span [start, end) in the message; fails on a compressed label or a name over kMaxWireName.
bool ReadQuestion(const uint8_t* data, size_t n, size_t at, WireQuestion* q) {
  if (at > n) return false;
  ByteReader r(data + at, n - at);
  size_t length = 0;
  for (;;) {
    size_t label = 0;
    if (!r.U8(&label)) return false;
    if (label > 63) return false;  // a question's name is never compressed
    // The length counts each label's prefix byte: "www" adds 1 + 3 = 4.
    if (length + 1 + label > kMaxWireName) return false;
    q->name[length++] = static_cast<uint8_t>(label);
    if (label == 0) break;
    const uint8_t* bytes = r.Take(label);
    if (!bytes) return false;
    for (size_t i = 0; i < label; ++i) {
      const uint8_t c = bytes[i];
      q->name[length++] = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
    }
  }
  size_t type = 0, klass = 0;
  if (!r.U16(&type) || !r.U16(&klass)) return false;
  q->nameLength = length;
  q->type = static_cast<uint16_t>(type);
  q->klass = static_cast<uint16_t>(klass);
  q->start = at;
  q->end = static_cast<size_t>(r.data() - data);
  return true;
}

// Unlike a question, a record's name may end in a compression pointer, whose second byte is
// skipped.
bool SkipName(ByteReader* r) {
  for (size_t read = 0;;) {
    size_t label = 0;
    if (!r->U8(&label)) return false;
    if (label == 0) return true;
    if ((label & 0xC0) == 0xC0) return r->Skip(1);  // a pointer ends the name
    if (label > 63) return false;
    read += 1 + label;
    if (read > kMaxWireName || !r->Skip(label)) return false;
  }
}

// id and flags are filled before the later checks, so a FORMERR or NOTIMP reply can echo them.
QueryStatus ReadClientQuery(const uint8_t* data, size_t n, ClientQuery* q) {
  *q = ClientQuery();
  ByteReader r(data, n);
  size_t id = 0, flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
  if (!r.U16(&id) || !r.U16(&flags)) return QueryStatus::kDrop;
  if (flags & kFlagResponse) return QueryStatus::kDrop;  // never answer an answer: no loops
  q->id = static_cast<uint16_t>(id);
  q->flags = static_cast<uint16_t>(flags);
  // Bits 11 to 14 are the opcode; only a standard query (0) is served.
  if (((flags >> 11) & 0x0F) != 0) return QueryStatus::kNotImp;
  if (!r.U16(&qd) || !r.U16(&an) || !r.U16(&ns) || !r.U16(&ar)) return QueryStatus::kFormErr;
  if (qd != 1 || an != 0) return QueryStatus::kFormErr;
  if (!ReadQuestion(data, n, kDnsHeaderBytes, &q->question)) return QueryStatus::kFormErr;
  r = ByteReader(data + q->question.end, n - q->question.end);
  for (size_t i = 0; i < ns + ar; ++i) {
    size_t type = 0, klass = 0, ttl = 0, length = 0;
    if (!SkipName(&r) || !r.U16(&type) || !r.U16(&klass) || !r.U32(&ttl) || !r.U16(&length) || !r.Skip(length))
      return QueryStatus::kFormErr;
    // OPT counts only among the additional records, which follow the ns authority records.
    if (type == kDnsTypeOpt && i >= ns) {
      if (q->edns) return QueryStatus::kFormErr;  // two OPT records
      q->edns = true;
      // The DO bit is the top bit of the extended flags, held in the low 16 bits of the TTL field.
      q->dnssecOk = (ttl & 0x8000) != 0;
      // An OPT record's class is the client's UDP size; a smaller one is raised to the plain
      // limit.
      q->udpLimit = klass < kPlainUdpLimit ? kPlainUdpLimit : klass;
    }
  }
  return QueryStatus::kOk;
}

}  // namespace qv
