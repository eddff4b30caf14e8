/*
 * Sends the grant request over the service's named pipe and reads its answer. RequestGrant sizes
 * the UTF-8 password and waits for the pipe, then opens it and refuses a pipe whose owner is
 * neither the system nor the administrators. It writes one message of grant, minutes and password
 * lines, reads one reply and passes it to ReadGrantReply. An oversized or unconvertible password
 * gives kFailed; any failure from the pipe wait until the reply is read gives kNoService.
 */
#include "notifier/grantclient.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "service/request.h"

namespace notifier {
namespace {

const wchar_t kPipe[] = L"\\\\.\\pipe\\MossgraveSvc";

// Through a volatile pointer, so that the stores are not left out.
void WipeBytes(void* p, size_t n) {
  volatile char* v = static_cast<char*>(p);
  while (n--) *v++ = 0;
}

int Number(const std::string* text, int fallback) {
  // At most six digits are read, so the value cannot overflow. Any non-digit, a sign included,
  // gives the fallback.
  if (!text || text->empty() || text->size() > 6) return fallback;
  int n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The pipe's owner is the system or the administrators: the service's.
bool OwnedBySystem(HANDLE pipe) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS)
    return false;
  bool ok = false;
  if (owner && IsValidSid(owner))
    ok = IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
  // Freeing the descriptor also releases the owner SID, which points inside it.
  LocalFree(sd);
  return ok;
}

}  // namespace

GrantAnswer ReadGrantReply(const char* data, size_t n) {
  GrantAnswer a;
  mgsvc::Request reply;  // a reply has the request's form: "ok" or "error" first
  // A reply that does not parse leaves the answer at kFailed.
  if (!mgsvc::ParseRequest(data, n, &reply)) return a;
  if (reply.verb == "ok") {
    a.kind = GrantAnswer::kGranted;
    a.minutesToday = Number(reply.Field("minutes"), 0);
    return a;
  }
  if (reply.verb != "error") return a;
  const std::string* reason = reply.Field("reason");
  a.waitSeconds = Number(reply.Field("wait"), 0);
  // The wait is capped at 3600 seconds, so a reply cannot lock the prompt for more than an hour.
  if (a.waitSeconds > 3600) a.waitSeconds = 3600;
  // An error with any other reason stays kFailed but keeps its wait seconds.
  if (reason && *reason == "password") a.kind = GrantAnswer::kWrongPassword;
  else if (reason && *reason == "wait") a.kind = GrantAnswer::kWait;
  return a;
}

GrantAnswer RequestGrant(const std::wstring& password, int minutes) {
  GrantAnswer answer;
  const int utf8 = WideCharToMultiByte(CP_UTF8, 0, password.data(), static_cast<int>(password.size()), nullptr, 0,
                                       nullptr, nullptr);
  // Passwords over 1024 UTF-8 bytes are refused before the pipe is touched.
  if (utf8 <= 0 || utf8 > 1024) return answer;
  answer.kind = GrantAnswer::kNoService;
  if (!WaitNamedPipeW(kPipe, 3000)) return answer;
  HANDLE pipe = CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return answer;
  if (!OwnedBySystem(pipe)) {
    CloseHandle(pipe);
    return answer;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  // Message read mode makes a single ReadFile take the whole reply.
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  // The request in one buffer, sized once, wiped after.
  const std::string head = "grant\nminutes=" + std::to_string(minutes) + "\npassword=";
  // The extra byte holds the closing newline; the buffer needs no terminator, since its size is
  // sent.
  std::vector<char> request(head.size() + utf8 + 1);
  memcpy(request.data(), head.data(), head.size());
  WideCharToMultiByte(CP_UTF8, 0, password.data(), static_cast<int>(password.size()), request.data() + head.size(),
                      utf8, nullptr, nullptr);
  request.back() = '\n';
  std::vector<char> reply(mgsvc::kMaxRequestBytes);
  DWORD got = 0, wrote = 0;
  // The exchange counts only if every byte was written and a reply was then read.
  const BOOL sent = WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &wrote, nullptr) &&
                    wrote == request.size() &&
                    ReadFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &got, nullptr);
  // The request is wiped whether or not the exchange succeeded.
  WipeBytes(request.data(), request.size());
  CloseHandle(pipe);
  if (!sent) return answer;
  return ReadGrantReply(reply.data(), got);
}

}  // namespace notifier
