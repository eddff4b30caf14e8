// An upstream server's answer: its question, and the TTLs the cache ages.
#include "filter/bytereader.h"
#include "resolver/dnswire.h"
#include "resolver/wirename.h"

namespace qv {

namespace {
// More records than this and the answer is relayed but not kept.
constexpr size_t kMaxAgedRecords = 512;
}  // namespace

bool ReadUpstreamAnswer(const uint8_t* data, size_t n, UpstreamAnswer* a) {
  a->ttlOffsets.clear();
  a->hasTtl = a->hasSoa = false;
  a->minTtl = a->negativeTtl = 0;
  ByteReader r(data, n);
  size_t id = 0, flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
  if (!r.U16(&id) || !r.U16(&flags) || !r.U16(&qd) || !r.U16(&an) || !r.U16(&ns) || !r.U16(&ar)) return false;
  if (!(flags & kFlagResponse) || qd != 1) return false;
  a->id = static_cast<uint16_t>(id);
  a->flags = static_cast<uint16_t>(flags);
  a->rcode = static_cast<uint8_t>(flags & 0x0F);
  a->answers = an;
  if (!ReadQuestion(data, n, kDnsHeaderBytes, &a->question)) return false;
  r = ByteReader(data + a->question.end, n - a->question.end);
  uint32_t least = 0xFFFFFFFF;
  bool tooMany = false;
  const size_t total = an + ns + ar;
  for (size_t i = 0; i < total; ++i) {
    size_t type = 0, klass = 0, ttl = 0, length = 0;
    if (!SkipName(&r) || !r.U16(&type) || !r.U16(&klass)) return false;
    const size_t ttlAt = static_cast<size_t>(r.data() - data);
    if (!r.U32(&ttl) || !r.U16(&length)) return false;
    ByteReader rdata;
    if (!r.SubExact(length, &rdata)) return false;
    if (type == kDnsTypeOpt) continue;  // its "TTL" holds flags
    // An offset past 16 bits cannot be: a message is at most 65535 bytes.
    if (a->ttlOffsets.size() < kMaxAgedRecords) a->ttlOffsets.push_back(static_cast<uint16_t>(ttlAt));
    else tooMany = true;
    // A TTL with the top bit set reads as 0 (RFC 2181, 8).
    const uint32_t value = (ttl & 0x80000000u) ? 0 : static_cast<uint32_t>(ttl);
    if (i < an + ns && value < least) least = value;
    if (i >= an && i < an + ns && type == kDnsTypeSoa) {
      // The SOA's minimum is its rdata's last four bytes, after two names.
      size_t serial = 0, refresh = 0, retry = 0, expire = 0, minimum = 0;
      if (!SkipName(&rdata) || !SkipName(&rdata) || !rdata.U32(&serial) || !rdata.U32(&refresh) ||
          !rdata.U32(&retry) || !rdata.U32(&expire) || !rdata.U32(&minimum))
        return false;
      const uint32_t m = static_cast<uint32_t>(minimum);
      const uint32_t negative = m < value ? m : value;
      if (!a->hasSoa || negative < a->negativeTtl) a->negativeTtl = negative;
      a->hasSoa = true;
    }
  }
  if (tooMany) {  // relayed, never kept
    a->ttlOffsets.clear();
    a->hasSoa = false;
    return true;
  }
  if (least != 0xFFFFFFFF) {
    a->minTtl = least;
    a->hasTtl = true;
  }
  return true;
}

}  // namespace qv
