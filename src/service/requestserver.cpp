#include "service/requestserver.h"

#include <sddl.h>

#include <memory>
#include <vector>

#include "service/grantdesk.h"

namespace mgsvc {

const wchar_t kRequestPipeName[] = L"\\\\.\\pipe\\MossgraveSvc";

namespace {

// The system and administrators in full; signed-in accounts may read and
// write requests, not make a pipe of this name themselves. Owned by the
// system, which a client checks before it sends a password.
const wchar_t kPipeSecurity[] = L"O:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;AU)";
constexpr DWORD kClientWaitMs = 2000;  // a client that sends nothing is let go

std::string CallerSid(HANDLE pipe) {
  if (!ImpersonateNamedPipeClient(pipe)) return std::string();
  std::string sid;
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
    alignas(TOKEN_USER) BYTE buffer[256];
    DWORD size = 0;
    char* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
    CloseHandle(token);
  }
  RevertToSelf();
  return sid;
}

// Waits for an overlapped operation, or the stop; false on either failure.
bool Finish(HANDLE pipe, OVERLAPPED* o, HANDLE stop, DWORD waitMs, DWORD* bytes) {
  HANDLE events[2] = {o->hEvent, stop};
  const DWORD woke = WaitForMultipleObjects(2, events, FALSE, waitMs);
  if (woke != WAIT_OBJECT_0) {
    CancelIo(pipe);
    GetOverlappedResult(pipe, o, bytes, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, o, bytes, FALSE) != FALSE;
}

}  // namespace

CRequestServer::CRequestServer() {
  On("ping", [](const std::string&, const Request&) {
    Reply r;
    r.ok = true;
    return r;
  });
  auto desk = std::make_shared<CGrantDesk>();
  On("grant", [desk](const std::string& sid, const Request& request) { return desk->Handle(sid, request); });
}

CRequestServer::~CRequestServer() { Stop(); }

void CRequestServer::On(const std::string& verb, Handler handler) { handlers_[verb] = std::move(handler); }

bool CRequestServer::Start() {
  if (thread_.joinable()) return true;
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop_) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CRequestServer::Stop() {
  if (!thread_.joinable()) return;
  SetEvent(stop_);
  thread_.join();
  CloseHandle(stop_);
  stop_ = nullptr;
}

void CRequestServer::Run() {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
  ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1, &sa.lpSecurityDescriptor, nullptr);
  HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool first = true;
  // The next instance is made before the connected one is served, so that a
  // client never finds the name without a listener.
  auto make = [&]() {
    // The first instance claims the name: a pipe someone made before us
    // under it is never answered for us.
    HANDLE pipe = CreateNamedPipeW(kRequestPipeName,
                                   PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, kMaxRequestBytes, kMaxRequestBytes, 0,
                                   sa.lpSecurityDescriptor ? &sa : nullptr);
    if (pipe != INVALID_HANDLE_VALUE) first = false;
    return pipe;
  };
  HANDLE pipe = make();
  while (WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
    if (pipe == INVALID_HANDLE_VALUE) {
      if (WaitForSingleObject(stop_, 1000) != WAIT_TIMEOUT) break;
      pipe = make();
      continue;
    }
    OVERLAPPED o = {};
    o.hEvent = connected;
    ResetEvent(connected);
    DWORD bytes = 0;
    bool ok = ConnectNamedPipe(pipe, &o) != FALSE;
    const DWORD e = ok ? ERROR_SUCCESS : GetLastError();
    if (e == ERROR_PIPE_CONNECTED) ok = true;
    else if (e == ERROR_IO_PENDING) ok = Finish(pipe, &o, stop_, INFINITE, &bytes);
    HANDLE next = make();
    if (ok) Serve(pipe);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    pipe = next;
  }
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  CloseHandle(connected);
  if (sa.lpSecurityDescriptor) LocalFree(sa.lpSecurityDescriptor);
}

void CRequestServer::Serve(HANDLE pipe) {
  std::vector<char> message(kMaxRequestBytes);
  OVERLAPPED o = {};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!o.hEvent) return;
  DWORD got = 0;
  bool ok = ReadFile(pipe, message.data(), static_cast<DWORD>(message.size()), &got, &o) != FALSE;
  // A longer message than a request can be (ERROR_MORE_DATA) is refused.
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = Finish(pipe, &o, stop_, kClientWaitMs, &got);
  Reply reply;
  Request request;
  if (ok && ParseRequest(message.data(), got, &request)) {
    auto it = handlers_.find(request.verb);
    if (it != handlers_.end()) {
      const std::string sid = CallerSid(pipe);
      if (!sid.empty()) reply = it->second(sid, request);
    }
  }
  // The request may hold a password: gone before the reply is sent.
  SecureZeroMemory(message.data(), message.size());
  Wipe(&request);
  const std::string text = FormatReply(reply);
  ResetEvent(o.hEvent);
  DWORD wrote = 0;
  if (!WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &wrote, &o) && GetLastError() == ERROR_IO_PENDING)
    Finish(pipe, &o, stop_, kClientWaitMs, &wrote);
  // The reply is read before the pipe is let go: a client that closes its
  // end ends the wait, one that never reads is not waited for long.
  char rest[16];
  ResetEvent(o.hEvent);
  if (!ReadFile(pipe, rest, sizeof rest, &got, &o) && GetLastError() == ERROR_IO_PENDING)
    Finish(pipe, &o, stop_, kClientWaitMs, &got);
  CloseHandle(o.hEvent);
}

}  // namespace mgsvc
