// Asking the service for extra time over its pipe (the "grant" request,
// service/grantdesk.h). The password goes to the service, which alone
// checks it, and to no program that only claims the pipe's name: the pipe
// must belong to the system or the administrators, which no program of
// the child's can make.
#pragma once
#include <string>

namespace notifier {

struct GrantAnswer {
  enum Kind { kGranted, kWrongPassword, kWait, kNoService, kFailed };
  Kind kind = kFailed;
  int waitSeconds = 0;   // kWrongPassword, kWait: before the next try
  int minutesToday = 0;  // kGranted: today's extra minutes in all
};

// The answer of a reply's bytes (pointer and length, as read from the pipe).
GrantAnswer ReadGrantReply(const char* data, size_t n);

// Sends the request; the copies of the password it makes are wiped.
GrantAnswer RequestGrant(const std::wstring& password, int minutes);

}  // namespace notifier
