// The real look of the notifier: the account of its own process, the
// settings as the filter reads them, the minutes from the record, the
// system's clock. Reads only; changes nothing.
#pragma once
#include <string>

#include "notifier/notifierwnd.h"
#include "notifier/usagefiles.h"

namespace notifier {

// The SID of the process's own token as text; empty when it cannot be read.
std::string OwnAccountSid();

class CAccountSource {
 public:
  CAccountSource();
  CNotifierWnd::Look operator()();

 private:
  std::string sid_;
  CUsageFiles usage_;
};

}  // namespace notifier
