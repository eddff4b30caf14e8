// The "grant" request: the parent types the password and a number of
// minutes into the child's notifier, and the service gives that many extra
// minutes today to the account of the program that asked (its token's SID,
// never one the request names), written into the settings as the control
// program writes them (grants.h). The service checks the password, so no
// program of the child's decides; after wrong entries it answers nothing
// but "wait" for a time that grows, kept under the service's own key where
// the child cannot reset it, and counted on across restarts.
//
//   grant                   ok                   error
//   minutes=30              minutes=45           reason=wait|password|minutes|settings
//   password=...            until=2026-12-13T16:00Z   wait=SECONDS
#pragma once
#include <string>

#include "service/guessrecord.h"
#include "service/request.h"

namespace mgsvc {

// HKLM\SOFTWARE\Halvenor\Service\Grants: the wrong-entry record.
extern const wchar_t kGrantGuessKey[];

class CGrantDesk {
 public:
  typedef int64_t (*Clock)();  // UTC milliseconds
  // guessKey: below HKEY_LOCAL_MACHINE. A null clock is the system's.
  explicit CGrantDesk(std::wstring guessKey = kGrantGuessKey, Clock clock = nullptr);

  // The reply to a "grant" request of the account callerSid.
  Reply Handle(const std::string& callerSid, const Request& request);

 private:
  void Save();
  std::wstring key_;
  Clock clock_;
  GuessRecord guesses_;
};

}  // namespace mgsvc
