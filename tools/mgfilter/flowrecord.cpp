#include "mgfilter/flowrecord.h"

#include "filter/protocols.h"
#include "filter/tcpflow.h"

namespace mgfilter {

void FlowRecord::Take(const qv::FlowStep& step) {
  if (blocked) return;
  // A lookup answered by the library is a block too: the query never left.
  // One asked as a search engine's safe name went out: an allow, and why.
  if (step.action == qv::FlowAction::kRewrite) {
    reason = step.verdict.reason;
    host = step.verdict.host.str();
    return;
  }
  if (step.verdict.block || step.action != qv::FlowAction::kPass) {
    blocked = true;
    reason = step.verdict.reason;
    host = step.verdict.host.str();
    return;
  }
  if (step.judged && host.empty() && !step.verdict.host.empty()) host = step.verdict.host.str();
}

void FlowRecord::Keep(const uint8_t* data, size_t length) {
  if (!reading_ || !data || length == 0) return;
  const size_t room = qv::kMaxInspectBytes - firstBytes_.size();
  firstBytes_.append(reinterpret_cast<const char*>(data), length < room ? length : room);
  qv::Context c;
  c.protocol = protocol;
  c.remote = server;
  c.data = reinterpret_cast<const uint8_t*>(firstBytes_.data());
  c.dataLength = firstBytes_.size();
  qv::Verdict v;
  alignas(qv::HttpRequest) unsigned char space[sizeof(qv::HttpRequest)];
  qv::ReadCarriedHost(c, &v, space);
  const bool more = protocol == qv::Protocol::kTcp && firstBytes_.size() < qv::kMaxInspectBytes &&
                    qv::CutShort(c.data, c.dataLength);
  if (!v.host.empty() || !more) {
    carried_ = v.host.str();
    reading_ = false;
    std::string().swap(firstBytes_);
  }
}

}  // namespace mgfilter
