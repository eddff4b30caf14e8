// DNS messages as the filter meets them: the question of a query a program
// sends, and the answers the library makes up for a query it does not let
// out. Reading and writing live in separate files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "filter/textnorm.h"

namespace qv {

constexpr uint16_t kDnsTypeA = 1;
constexpr uint16_t kDnsTypeAaaa = 28;
constexpr uint16_t kDnsTypeSvcb = 64;
constexpr uint16_t kDnsTypeHttps = 65;

struct DnsQuestion {
  size_t nameLength = 0;  // of the normalised name
  uint16_t id = 0;
  uint16_t type = 0;
  uint16_t klass = 0;
  size_t end = 0;  // offset just past the question, counted from the start of the bytes given
};

// The first question of a DNS query (not a response); over TCP the message
// follows its two-byte length. The name goes into name normalised as
// NormalizeHost does. False when the bytes are no query with a question.
bool ParseDnsQuestion(const uint8_t* data, size_t n, bool overTcp, DnsQuestion* q, char name[kMaxHostLength + 1]);

enum class DnsRcode : uint8_t { kNoError = 0, kNxDomain = 3 };

// An answer to the query in (data, n): its id and question, "recursion
// available", the given code and no records, so that a resolver takes it as
// the last word ("no such name", or with kNoError "no records of that type").
// Over TCP with its two-byte length. Empty when the bytes are no query.
std::string BuildDnsAnswer(const uint8_t* data, size_t n, bool overTcp, DnsRcode rcode);

}  // namespace qv
