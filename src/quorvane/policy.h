// The library's judge: the host's program, the local time and the settings
// file, put to the decision engine; blocks are written to the block log.
#pragma once
#include <winsock2.h>

#include "filter/flow.h"

namespace quorvane {

enum class Proto { kTcp, kUdp, kRaw };

class LibraryJudge : public qv::Judge {
 public:
  // Never throws; any failure inside answers "allow".
  qv::Verdict Decide(qv::Context& c) override;
};

// The process's account is taken again and its rules picked anew (a test
// host that plays another account).
void AccountChanged();

// A socket address as the engine takes it; a v4-mapped IPv6 address is
// the IPv4 address it maps. False (out unchanged) for other families.
bool ToAddress(const sockaddr* sa, int length, qv::Address* out);

}  // namespace quorvane
