// The resolver's readers over any bytes, as a client's query and as an
// upstream's answer, and what it writes from them: every answer it writes
// reads back as an answer to the same question, and a stored answer aged
// keeps its size.
#include <cstdint>
#include <cstring>
#include <string>

#include "resolver/dnswire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::ClientQuery q;
  const qv::QueryStatus status = qv::ReadClientQuery(data, size, &q);
  if (status == qv::QueryStatus::kOk) {
    if (q.question.end > size || q.question.nameLength == 0 || q.question.nameLength > qv::kMaxWireName)
      __builtin_trap();
    for (uint8_t rcode : {qv::kRcodeServFail, qv::kRcodeNxDomain, qv::kRcodeRefused}) {
      const std::string e = qv::ErrorAnswer(data, size, q, rcode);
      qv::UpstreamAnswer a;
      if (!qv::ReadUpstreamAnswer(reinterpret_cast<const uint8_t*>(e.data()), e.size(), &a)) __builtin_trap();
      if (a.id != q.id || a.rcode != rcode || !a.question.SameAs(q.question)) __builtin_trap();
      const std::string cut = qv::TruncatedAnswer(e, q);
      if (!qv::ReadUpstreamAnswer(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), &a) || !a.truncated())
        __builtin_trap();
    }
  } else if (status != qv::QueryStatus::kDrop) {
    if (qv::HeaderOnlyAnswer(data, size, qv::kRcodeFormErr).size() != 12) __builtin_trap();
  }

  qv::UpstreamAnswer a;
  if (qv::ReadUpstreamAnswer(data, size, &a)) {
    for (uint16_t at : a.ttlOffsets)
      if (size_t{at} + 4 > size) __builtin_trap();
    if (status == qv::QueryStatus::kOk) return 0;  // an answer is no query
    // The answer given to a query for its own question.
    std::string query(12, '\0');
    query[5] = 1;
    query.append(reinterpret_cast<const char*>(a.question.name), a.question.nameLength);
    query += static_cast<char>(a.question.type >> 8);
    query += static_cast<char>(a.question.type & 0xff);
    query += static_cast<char>(a.question.klass >> 8);
    query += static_cast<char>(a.question.klass & 0xff);
    qv::ClientQuery asked;
    if (qv::ReadClientQuery(reinterpret_cast<const uint8_t*>(query.data()), query.size(), &asked) !=
        qv::QueryStatus::kOk)
      __builtin_trap();
    const std::string out =
        qv::AnswerForQuery(data, size, reinterpret_cast<const uint8_t*>(a.ttlOffsets.data()), a.ttlOffsets.size(),
                           1000, reinterpret_cast<const uint8_t*>(query.data()), query.size(), asked);
    if (out.size() != size) __builtin_trap();
  }
  return 0;
}
