// The account signed in at the screen: the active console session's user,
// as a SID's text. Empty when nobody is signed in there (the lock screen
// after a sign-out, the computer starting) or it cannot be had. Needs the
// service's rights (WTSQueryUserToken).
#pragma once
#include <string>

namespace mgsvc {

std::string ConsoleUserSid();

}  // namespace mgsvc
