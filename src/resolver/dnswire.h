// The parts of a DNS message the resolver reads and writes (RFC 1035, EDNS
// of RFC 6891): a client's query, an upstream server's answer, and the
// answers the resolver writes itself. Every reader takes a pointer and a
// length and reads through ByteReader; none keeps the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

namespace qv {

constexpr size_t kDnsHeaderBytes = 12;
constexpr size_t kMaxWireName = 255;  // a name's labels and their length bytes, root included
constexpr size_t kPlainUdpLimit = 512;  // a UDP answer's size without EDNS
constexpr size_t kMaxDnsMessage = 65535;
constexpr uint16_t kDnsTypeSoa = 6;
constexpr uint16_t kDnsTypeOpt = 41;
constexpr uint16_t kDnsClassIn = 1;

enum DnsFlags : uint16_t {
  kFlagResponse = 0x8000,
  kFlagAuthoritative = 0x0400,
  kFlagTruncated = 0x0200,
  kFlagRecursionDesired = 0x0100,
  kFlagRecursionAvailable = 0x0080,
  kFlagAuthenticData = 0x0020,
  kFlagCheckingDisabled = 0x0010,
};

enum DnsRcodeValue : uint8_t {
  kRcodeNoError = 0,
  kRcodeFormErr = 1,
  kRcodeServFail = 2,
  kRcodeNxDomain = 3,
  kRcodeNotImp = 4,
  kRcodeRefused = 5,
};

// The first question of a message: its labels as sent (wire form, root
// included) and lowered for comparison.
struct WireQuestion {
  uint8_t name[kMaxWireName];  // lower case
  size_t nameLength = 0;       // in bytes, the root's zero included
  uint16_t type = 0;
  uint16_t klass = 0;
  size_t start = 0;  // offset of the question in the message
  size_t end = 0;    // offset just past it

  bool SameAs(const WireQuestion& o) const;
};

enum class QueryStatus {
  kOk,
  kFormErr,   // a header, but no question the resolver can read: answer FORMERR
  kNotImp,    // another opcode than a standard query: answer NOTIMP
  kDrop,      // not even a query's header (or a response): no answer at all
};

struct ClientQuery {
  uint16_t id = 0;
  uint16_t flags = 0;
  WireQuestion question;
  bool edns = false;        // an OPT record came with it
  bool dnssecOk = false;    // its DO bit
  size_t udpLimit = kPlainUdpLimit;  // the largest UDP answer the client takes
};

// A query as a client sends it (over TCP without its two-byte length).
QueryStatus ReadClientQuery(const uint8_t* data, size_t n, ClientQuery* q);

// What the resolver needs of an upstream server's answer.
struct UpstreamAnswer {
  uint16_t id = 0;
  uint16_t flags = 0;
  uint8_t rcode = 0;
  WireQuestion question;
  size_t answers = 0;  // records of the answer section
  // Offsets of every record's TTL but the OPT's, so that a stored answer
  // can be aged; and the least of them (answer and authority sections).
  std::vector<uint16_t> ttlOffsets;
  uint32_t minTtl = 0;
  bool hasTtl = false;
  // The SOA of the authority section: how long "no such name" or "no
  // records" holds (the lesser of its TTL and its minimum field).
  bool hasSoa = false;
  uint32_t negativeTtl = 0;
  bool truncated() const { return (flags & kFlagTruncated) != 0; }
};

// False when the bytes are no response with one question whose records
// all read to the end of the message.
bool ReadUpstreamAnswer(const uint8_t* data, size_t n, UpstreamAnswer* a);

// --- Writing -------------------------------------------------------------

// An answer with only the header and the question of query q (its bytes in
// data), the given code, "recursion available", RD and CD as asked, and an
// OPT record when the query had one.
std::string ErrorAnswer(const uint8_t* data, size_t n, const ClientQuery& q, uint8_t rcode);
// A header with the query's id and the given code, no question: for a
// query whose question cannot be read (FORMERR, NOTIMP). Empty when the
// bytes hold no header.
std::string HeaderOnlyAnswer(const uint8_t* data, size_t n, uint8_t rcode);

// The stored answer (stored, length) made an answer to query q: the
// query's id, RD bit and question bytes (the case the client chose), each
// TTL at the ttlCount offsets (two bytes each, in the host's order) lowered
// by age seconds (to 0 at least).
std::string AnswerForQuery(const uint8_t* stored, size_t length, const uint8_t* ttlOffsets, size_t ttlCount,
                           uint32_t age, const uint8_t* query, size_t n, const ClientQuery& q);
// The same written over *answer, whose room is used again.
void AnswerForQuery(const uint8_t* stored, size_t length, const uint8_t* ttlOffsets, size_t ttlCount, uint32_t age,
                    const uint8_t* query, size_t n, const ClientQuery& q, std::string* answer);

// An answer too large for the client's UDP limit, cut to its header and
// question with the TC bit, so that the client asks again over TCP.
std::string TruncatedAnswer(const std::string& answer, const ClientQuery& q);

// The query with another id, for the upstream server.
void SetMessageId(std::string* message, uint16_t id);
void SetMessageId(std::pmr::string* message, uint16_t id);

}  // namespace qv
