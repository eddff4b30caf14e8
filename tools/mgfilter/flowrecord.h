// What one flow came to: its ends, whether any step of it blocked (the
// first block's reason and host), and the name it carried.
#pragma once
#include <string>

#include "filter/flow.h"

namespace mgfilter {

struct FlowRecord {
  qv::Protocol protocol = qv::Protocol::kTcp;
  qv::Address client, server;
  bool blocked = false;
  qv::Reason reason = qv::Reason::kNone;
  std::string host;        // of the first block, else of the first verdict that named one
  std::string firstBytes;  // the client's first bytes, up to qv::kMaxInspectBytes

  // Takes one step of the flow object.
  void Take(const qv::FlowStep& step);
  // Keeps the start of what the client sent.
  void Keep(const uint8_t* data, size_t length);
  // The host as the line shows it: when no verdict held one, the name the
  // first bytes carry as the engine reads it (a flow blocked before its
  // bytes were looked at still shows where it went).
  std::string ShownHost() const;
};

}  // namespace mgfilter
