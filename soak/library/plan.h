// What the runner prepared for a run: the soak server's port, the run's
// length, the settings texts with the verdicts judged natively for each,
// the list image to put in place, the account and the window's end.
#pragma once
#include <string>
#include <vector>

#include "timeline.h"

namespace soak {

struct Plan {
  unsigned short port = 0;
  unsigned long durationMs = 0;
  int variants = 0;                // texts come in pairs: window ending, window open
  std::vector<std::string> texts;  // index: variant * 2 + (window open)
  Expectations expect;
  std::string image;               // the list image to install and replace
  std::string folder;              // the program folder the soak installs it in
  std::string windowEnd;           // "HH:MM:SS" local, or empty: no window end in this run
  std::string account;             // the SID the process plays
  long long fakeMinute = 0;        // where the fake clock starts (minutes since 1970, UTC)
  int threads = 64;
};

// Reads the plan file; false with *error for what is wrong.
bool ReadPlan(const std::string& path, Plan* plan, std::string* error);

}  // namespace soak
