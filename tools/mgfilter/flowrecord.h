// What one flow came to: its ends, whether any step of it blocked (the
// first block's reason and host), and the name it carried. An allowed flow
// has a reason only when a lookup of it went out rewritten (safesearch).
#pragma once
#include <string>

#include "filter/flow.h"

namespace mgfilter {

struct FlowRecord {
  qv::Protocol protocol = qv::Protocol::kTcp;
  qv::Address client, server;
  bool blocked = false;
  qv::Reason reason = qv::Reason::kNone;
  std::string host;  // of the first block, else of the first verdict that named one

  // Takes one step of the flow object.
  void Take(const qv::FlowStep& step);
  // The client's bytes in order, from the first. They are read for the
  // name they carry, as the engine reads it, while they may still grow
  // into one (a request or hello cut short), and not kept after.
  void Keep(const uint8_t* data, size_t length);
  // The host as the line shows it: when no verdict held one, the name the
  // first bytes carry (a flow blocked before its bytes were looked at, or
  // judged by rules that need no name, still shows where it went).
  std::string ShownHost() const { return host.empty() ? carried_ : host; }

 private:
  std::string firstBytes_;  // while they may still grow into a name
  std::string carried_;     // the name they carry
  bool reading_ = true;
};

}  // namespace mgfilter
