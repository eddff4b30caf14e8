/*
 * Turns a flow record into one printed line, space-separated. FlowLine and NameLine join the
 * verdict, reason and text columns; Field makes each free-text column one non-empty token without
 * blanks.
 */
#include "mgfilter/output.h"

#include "filter/address.h"

namespace mgfilter {

const char* VerdictWord(const FlowRecord& r) { return r.blocked ? "block" : "allow"; }

const char* ReasonWord(const FlowRecord& r) {
  return r.reason == qv::Reason::kNone ? "-" : qv::ReasonName(r.reason);
}

// Empty text becomes "-"; each byte up to 0x20 or equal to 0x7F becomes '?', so "a b" prints as
// "a?b".
std::string Field(const std::string& text) {
  if (text.empty()) return "-";
  std::string out = text;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

std::string FlowLine(const FlowRecord& r) {
  // The protocol word carries its own separating space.
  std::string line = r.protocol == qv::Protocol::kUdp ? "udp " : "tcp ";
  line += Field(qv::FormatEndpoint(r.client));
  line += " > ";
  line += Field(qv::FormatEndpoint(r.server));
  line += ' ';
  line += VerdictWord(r);
  line += ' ';
  line += ReasonWord(r);
  line += ' ';
  line += Field(r.ShownHost());
  return line;
}

std::string NameLine(const FlowRecord& r, const std::string& name) {
  std::string line = VerdictWord(r);
  line += ' ';
  line += ReasonWord(r);
  line += ' ';
  line += name;
  return line;
}

}  // namespace mgfilter
