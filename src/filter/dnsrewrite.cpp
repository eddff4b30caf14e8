// The answer to a lookup asked instead (a search engine's safe name), made
// an answer to the question the program asked.
#include <cstring>
#include <string>
#include <vector>

#include "filter/bytereader.h"
#include "filter/safesearch.h"

namespace qv {

namespace {

constexpr uint16_t kTypeA = 1, kTypeCname = 5, kTypeAaaa = 28;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxRecords = 64;  // more than any real answer for one name holds

// The name at offset `at` of the message, compression pointers followed
// (each must point back, so there is no loop), as dotted lower-case text;
// *next gets the offset after the name where it stands. False when damaged.
bool ReadName(const uint8_t* m, size_t n, size_t at, std::string* name, size_t* next) {
  name->clear();
  bool jumped = false;
  size_t limit = at;  // a pointer must go before the name it is in
  for (;;) {
    if (at >= n) return false;
    const uint8_t len = m[at];
    if (len == 0) {
      if (!jumped) *next = at + 1;
      return true;
    }
    if ((len & 0xC0) == 0xC0) {
      if (at + 1 >= n) return false;
      const size_t to = (size_t{len & 0x3Fu} << 8) | m[at + 1];
      if (!jumped) *next = at + 2;
      if (to >= limit) return false;
      jumped = true;
      limit = to;
      at = to;
      continue;
    }
    if (len > 63 || at + 1 + len > n) return false;
    if (!name->empty()) *name += '.';
    for (size_t i = 0; i < len; ++i) {
      char c = static_cast<char>(m[at + 1 + i]);
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      *name += c;
    }
    if (name->size() > kMaxName) return false;
    at += 1 + len;
  }
}

void Put16(std::string* out, size_t v) {
  *out += static_cast<char>((v >> 8) & 0xff);
  *out += static_cast<char>(v & 0xff);
}

// The dotted name as labels; its offset in out is where it starts.
void PutName(std::string* out, const std::string& name) {
  size_t at = 0;
  while (at < name.size()) {
    size_t dot = name.find('.', at);
    if (dot == std::string::npos) dot = name.size();
    *out += static_cast<char>(dot - at);
    out->append(name, at, dot - at);
    at = dot + 1;
  }
  *out += '\0';
}

struct Record {
  std::string owner;
  uint16_t type;
  uint32_t ttl;
  std::string rdata;  // A, AAAA: the address; CNAME: the target's dotted name
};

}  // namespace

std::string AnswerAsAsked(const uint8_t* m, size_t n, const AskedInstead& asked) {
  ByteReader r(m, n);
  size_t id = 0, flags = 0, qd = 0, an = 0;
  if (!r.U16(&id) || !r.U16(&flags) || !r.U16(&qd) || !r.U16(&an) || !r.Skip(4)) return std::string();
  if (id != asked.id || !(flags & 0x8000) || qd != 1) return std::string();
  std::string name;
  size_t at = 12;
  if (!ReadName(m, n, at, &name, &at) || name != asked.safeName) return std::string();
  r = ByteReader(m + at, n - at);
  size_t qtype = 0, qclass = 0;
  if (!r.U16(&qtype) || !r.U16(&qclass)) return std::string();
  // The asked question's type and class are its last four bytes.
  const std::string& q = asked.question;
  if (q.size() < 5 || static_cast<uint8_t>(q[q.size() - 4]) != (qtype >> 8) ||
      static_cast<uint8_t>(q[q.size() - 3]) != (qtype & 0xff))
    return std::string();
  at += 4;

  std::vector<Record> kept;
  uint32_t ttl = 0xFFFFFFFF;
  for (size_t i = 0; i < an; ++i) {
    Record rec;
    if (!ReadName(m, n, at, &rec.owner, &at)) return std::string();
    ByteReader f(m + at, n - at);
    size_t type = 0, klass = 0, t = 0, length = 0;
    if (!f.U16(&type) || !f.U16(&klass) || !f.U32(&t) || !f.U16(&length) || f.left() < length) return std::string();
    const size_t data = at + 10;
    at = data + length;
    rec.type = static_cast<uint16_t>(type);
    rec.ttl = static_cast<uint32_t>(t);
    if (type == kTypeA || type == kTypeAaaa) {
      if (length != (type == kTypeA ? 4u : 16u)) return std::string();
      rec.rdata.assign(reinterpret_cast<const char*>(m + data), length);
    } else if (type == kTypeCname) {
      size_t after = 0;
      if (!ReadName(m, n, data, &rec.rdata, &after) || after != at) return std::string();
    } else {
      continue;
    }
    if (rec.ttl < ttl) ttl = rec.ttl;
    if (kept.size() < kMaxRecords) kept.push_back(std::move(rec));
  }
  if (ttl == 0xFFFFFFFF) ttl = 300;

  std::string out;
  Put16(&out, id);
  Put16(&out, flags & ~0x0200u);  // as the server said, never cut short
  Put16(&out, 1);
  Put16(&out, kept.empty() ? 0 : kept.size() + 1);
  Put16(&out, 0);
  Put16(&out, 0);
  out += q;
  if (kept.empty()) return out;  // no such name, or no records: said of the name asked
  // The asked name (at 12, in the question) is an alias of the safe name.
  out += std::string("\xc0\x0c\x00\x05\x00\x01", 6);
  Put16(&out, ttl >> 16);
  Put16(&out, ttl & 0xffff);
  std::string safe;
  PutName(&safe, asked.safeName);
  Put16(&out, safe.size());
  const size_t safeAt = out.size();
  out += safe;
  for (const Record& rec : kept) {
    if (rec.owner == asked.safeName && safeAt < 0x3FFF) {
      out += static_cast<char>(0xC0 | (safeAt >> 8));
      out += static_cast<char>(safeAt & 0xff);
    } else {
      PutName(&out, rec.owner);
    }
    Put16(&out, rec.type);
    Put16(&out, 1);
    Put16(&out, rec.ttl >> 16);
    Put16(&out, rec.ttl & 0xffff);
    if (rec.type == kTypeCname) {
      std::string target;
      PutName(&target, rec.rdata);
      Put16(&out, target.size());
      out += target;
    } else {
      Put16(&out, rec.rdata.size());
      out += rec.rdata;
    }
  }
  return out;
}

}  // namespace qv
