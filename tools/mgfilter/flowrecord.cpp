#include "mgfilter/flowrecord.h"

#include "filter/protocols.h"

namespace mgfilter {

void FlowRecord::Take(const qv::FlowStep& step) {
  if (blocked) return;
  // A lookup answered by the library is a block too: the query never left.
  if (step.verdict.block || step.action != qv::FlowAction::kPass) {
    blocked = true;
    reason = step.verdict.reason;
    host = step.verdict.host.str();
    return;
  }
  if (step.judged && host.empty() && !step.verdict.host.empty()) host = step.verdict.host.str();
}

void FlowRecord::Keep(const uint8_t* data, size_t length) {
  if (!data || firstBytes.size() >= qv::kMaxInspectBytes) return;
  const size_t room = qv::kMaxInspectBytes - firstBytes.size();
  firstBytes.append(reinterpret_cast<const char*>(data), length < room ? length : room);
}

std::string FlowRecord::ShownHost() const {
  if (!host.empty() || firstBytes.empty()) return host;
  qv::Context c;
  c.protocol = protocol;
  c.remote = server;
  c.data = reinterpret_cast<const uint8_t*>(firstBytes.data());
  c.dataLength = firstBytes.size();
  qv::Verdict v;
  alignas(qv::HttpRequest) unsigned char space[sizeof(qv::HttpRequest)];
  qv::ReadCarriedHost(c, &v, space);
  return v.host.str();
}

}  // namespace mgfilter
