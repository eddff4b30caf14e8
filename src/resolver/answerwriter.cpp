// The answers the resolver writes or reworks: errors, stored answers made
// an answer to the query at hand, and answers cut for UDP.
#include <cstring>

#include "resolver/dnswire.h"

namespace qv {

namespace {

// The UDP size the resolver says it takes, in the OPT of its own answers
// (the size the DNS flag day of 2020 settled on).
constexpr uint16_t kOwnUdpSize = 1232;

// Appends v as two big-endian bytes. Bits above 16 are dropped.
void Put16(std::string* out, size_t v) {
  *out += static_cast<char>((v >> 8) & 0xff);
  *out += static_cast<char>(v & 0xff);
}

// Writes an OPT record of 11 bytes: the root name, then type 41. The class holds the UDP size, the
// TTL's two halves hold the extended code with version and the flags (DO is 0x8000), and the rdata
// length is 0.
void PutOpt(std::string* out, bool dnssecOk) {
  *out += '\0';  // the root
  Put16(out, kDnsTypeOpt);
  Put16(out, kOwnUdpSize);
  Put16(out, 0);  // extended code, version 0
  Put16(out, dnssecOk ? 0x8000 : 0);
  Put16(out, 0);
}

// Sets QR and RA, copies RD and CD from the query, and puts the rcode in the low four bits. AA,
// TC, AD and the opcode stay clear.
uint16_t ReplyFlags(uint16_t queryFlags, uint8_t rcode) {
  return static_cast<uint16_t>(kFlagResponse | kFlagRecursionAvailable |
                               (queryFlags & (kFlagRecursionDesired | kFlagCheckingDisabled)) | (rcode & 0x0F));
}

}  // namespace

std::string ErrorAnswer(const uint8_t* data, size_t n, const ClientQuery& q, uint8_t rcode) {
  // Question offsets outside the query's bytes answer empty. Otherwise the counts are QD 1, AN 0,
  // NS 0, and AR 1 only when an OPT is appended.
  if (q.question.end > n || q.question.end < q.question.start) return std::string();
  std::string out;
  out.reserve(kDnsHeaderBytes + (q.question.end - q.question.start) + 11);
  Put16(&out, q.id);
  Put16(&out, ReplyFlags(q.flags, rcode));
  Put16(&out, 1);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, q.edns ? 1 : 0);
  out.append(reinterpret_cast<const char*>(data) + q.question.start, q.question.end - q.question.start);
  if (q.edns) PutOpt(&out, q.dnssecOk);
  return out;
}

std::string HeaderOnlyAnswer(const uint8_t* data, size_t n, uint8_t rcode) {
  // Only the id and flags are read. The 8 zero bytes that follow make all four counts 0.
  if (!data || n < 4) return std::string();
  const uint16_t flags = static_cast<uint16_t>((data[2] << 8) | data[3]);
  std::string out;
  out += static_cast<char>(data[0]);
  out += static_cast<char>(data[1]);
  // The opcode stays as asked, so that the client sees which one is not served.
  Put16(&out, ReplyFlags(flags, rcode) | (flags & 0x7800));
  out.append(8, '\0');
  return out;
}

std::string AnswerForQuery(const uint8_t* stored, size_t length, const uint8_t* ttlOffsets, size_t ttlCount,
                           uint32_t age, const uint8_t* query, size_t n, const ClientQuery& q) {
  std::string out;
  AnswerForQuery(stored, length, ttlOffsets, ttlCount, age, query, n, q, &out);
  return out;
}

void AnswerForQuery(const uint8_t* stored, size_t length, const uint8_t* ttlOffsets, size_t ttlCount, uint32_t age,
                    const uint8_t* query, size_t n, const ClientQuery& q, std::string* answer) {
  std::string& out = *answer;
  // A stored answer shorter than a header comes back as a plain copy.
  out.assign(reinterpret_cast<const char*>(stored), length);
  if (out.size() < kDnsHeaderBytes) return;
  out[0] = static_cast<char>(q.id >> 8);
  out[1] = static_cast<char>(q.id & 0xff);
  // RD is the low bit of byte 2, which is flag 0x0100 shifted down by 8.
  out[2] = static_cast<char>((out[2] & ~0x01) | ((q.flags >> 8) & 0x01));  // RD as asked
  const size_t qlen = q.question.end - q.question.start;
  // The query's question bytes overwrite the stored ones of the same length. This works because a
  // cache key match means the names differ only in case. The step is skipped when either range
  // would run past its end.
  if (q.question.end <= n && kDnsHeaderBytes + qlen <= out.size())
    out.replace(kDnsHeaderBytes, qlen, reinterpret_cast<const char*>(query) + q.question.start, qlen);
  if (age == 0) return;
  for (size_t i = 0; i < ttlCount; ++i) {
    uint16_t at;
    // memcpy is used because the offsets may sit at any alignment. They hold host order, as the
    // cache stores them.
    memcpy(&at, ttlOffsets + 2 * i, 2);
    // Offsets whose four TTL bytes would pass the end are skipped.
    if (size_t{at} + 4 > out.size()) continue;
    unsigned char* p = reinterpret_cast<unsigned char*>(&out[at]);
    uint32_t ttl = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    // For example, a TTL of 300 aged 45 seconds becomes 255, and a TTL of 30 becomes 0.
    ttl = ttl > age ? ttl - age : 0;
    p[0] = static_cast<unsigned char>(ttl >> 24);
    p[1] = static_cast<unsigned char>(ttl >> 16);
    p[2] = static_cast<unsigned char>(ttl >> 8);
    p[3] = static_cast<unsigned char>(ttl);
  }
}

std::string TruncatedAnswer(const std::string& answer, const ClientQuery& q) {
  const size_t qlen = q.question.end - q.question.start;
  if (answer.size() < kDnsHeaderBytes + qlen) return std::string();
  // Only the id and flags are kept. TC is set through byte 2, since 0x0200 >> 8 is 0x02. The
  // question is copied from the answer at the query's question length.
  std::string out(answer, 0, 4);
  out[2] = static_cast<char>(out[2] | (kFlagTruncated >> 8));
  Put16(&out, 1);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, q.edns ? 1 : 0);
  out.append(answer, kDnsHeaderBytes, qlen);
  if (q.edns) PutOpt(&out, q.dnssecOk);
  return out;
}

namespace {
template <typename Message>
void SetId(Message* message, uint16_t id) {
  // A message shorter than two bytes is left as it is.
  if (message->size() < 2) return;
  (*message)[0] = static_cast<char>(id >> 8);
  (*message)[1] = static_cast<char>(id & 0xff);
}
}  // namespace

void SetMessageId(std::string* message, uint16_t id) { SetId(message, id); }
void SetMessageId(std::pmr::string* message, uint16_t id) { SetId(message, id); }

}  // namespace qv
