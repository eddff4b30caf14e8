// The account a process runs as, by which the engine picks its rules: the
// user of the process token, taken when the settings are loaded; and its
// name for the block log, looked up off the path of any send.
#pragma once
#include <string>

namespace quorvane {

// The SID text of the process token's user ("S-1-5-21-...-1001"), or the
// account a test host set; "" when it cannot be learned, which the engine
// takes for the default profile.
std::string ProcessAccount();

// The account's name ("PC\\xiaoming") once it has been looked up; "" until
// then, or when it has none. The first call for a SID starts the look-up
// on a thread of its own: a domain account's may wait on the network.
std::string AccountName(const std::string& sid);

}  // namespace quorvane
