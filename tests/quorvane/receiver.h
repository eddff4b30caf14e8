// Receiving a datagram each way a program can: a blocking receive, an
// overlapped one told by event, completion routine or completion port,
// WSARecvMsg, or readiness through select, WSAEventSelect or WSAAsyncSelect.
#pragma once
#include <winsock2.h>
#include <mswsock.h>

#include <string>

#include "traffic.h"

namespace qvtest {

// The order matches StyleName's table, which is indexed by each enumerator's value, so a new style
// needs its name at the same place.
enum class Style { kBlocking, kEvent, kRoutine, kPort, kRecvMsg, kSelect, kEventSelect, kAsyncSelect };
enum class Order { kQueryFirst, kReceiveFirst };

inline const char* StyleName(Style style) {
  static const char* const kStyles[] = {"Blocking", "Event",  "Routine",     "Port",
                                        "RecvMsg",  "Select", "EventSelect", "AsyncSelect"};
  return kStyles[static_cast<int>(style)];
}

// The completion routine's record of its last call.
inline volatile LONG g_calls = 0;
inline DWORD g_error = 0, g_bytes = 0;
// Completion routine of the kRoutine style: it is delivered to the thread in thread_ and runs only
// while that thread waits alertably, as Finish's SleepEx does.
inline void CALLBACK Done(DWORD error, DWORD bytes, LPWSAOVERLAPPED, DWORD) {
  g_error = error;
  g_bytes = bytes;
  // Counted last, so once Finish sees g_calls move, g_error and g_bytes are already set.
  InterlockedIncrement(&g_calls);
}

// Asks the layered provider for WSARecvMsg's address; if the ioctl fails fn stays null, which Post
// turns into -1.
inline LPFN_WSARECVMSG RecvMsgOf(Client& c) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG fn = nullptr;
  DWORD got = 0;
  int err = 0;
  c.T().lpWSPIoctl(c.get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &got, nullptr,
                   nullptr, nullptr, &err);
  return fn;
}

// One receive of the style given; gets the datagram and where it came from.
class Receiver {
 public:
  Receiver(Client& c, Style style) : c_(c), style_(style) {
    // Manual-reset and unsignaled, so the completion's signal stays set until Finish's wait sees
    // it.
    if (style == Style::kEvent || style == Style::kRecvMsg) ov_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (style == Style::kPort) {
      port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
      // Completions for this socket are queued to port_ under key 7; Finish checks only which
      // overlapped came back.
      Layered().Associate(c.get(), port_, 7);
    }
    // Records the calling thread as the one the completion routine is delivered to, so Finish must
    // wait on this same thread.
    if (style == Style::kRoutine) thread_ = Layered().ThisThread();
    if (style == Style::kEventSelect) {
      event_ = WSACreateEvent();
      int err = 0;
      c.T().lpWSPEventSelect(c.get(), event_, FD_READ, &err);
    }
    if (style == Style::kAsyncSelect) {
      window_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      int err = 0;
      c.T().lpWSPAsyncSelect(c.get(), window_, kMessage, FD_READ, &err);
    }
  }
  ~Receiver() {
    if (ov_.hEvent) CloseHandle(ov_.hEvent);
    if (port_) CloseHandle(port_);
    if (thread_.ThreadHandle) CloseHandle(thread_.ThreadHandle);
    if (event_) WSACloseEvent(event_);
    if (window_) DestroyWindow(window_);
  }

  bool Overlapped() const {
    return style_ == Style::kEvent || style_ == Style::kRoutine || style_ == Style::kPort || style_ == Style::kRecvMsg;
  }

  // Posts an overlapped receive; 0 or the error.
  int Post() {
    b_ = {sizeof buf_, buf_};
    fromLength_ = sizeof from_.storage;
    DWORD n = 0, flags = 0;
    int err = 0;
    // The routine's count before posting, so Finish can tell this receive's call from an earlier
    // one.
    calls_ = g_calls;
    if (style_ == Style::kRecvMsg) {
      LPFN_WSARECVMSG fn = RecvMsgOf(c_);
      if (!fn) return -1;
      msg_ = {};
      msg_.name = from_.get();
      // Starts as the storage size; the receive replaces it with the sender's length, which
      // fromLength() reads back.
      msg_.namelen = fromLength_;
      msg_.lpBuffers = &b_;
      msg_.dwBufferCount = 1;
      if (fn(c_.get(), &msg_, &n, &ov_, nullptr) == 0) return 0;
      err = WSAGetLastError();
      return err == WSA_IO_PENDING ? 0 : err;
    }
    const bool routine = style_ == Style::kRoutine;
    const int rc = c_.T().lpWSPRecvFrom(c_.get(), &b_, 1, &n, &flags, from_.get(), &fromLength_, &ov_,
                                        routine ? &Done : nullptr, routine ? &thread_ : nullptr, &err);
    // Done at once or pending, either leaves a result for Finish to collect.
    return rc == 0 || err == WSA_IO_PENDING ? 0 : err;
  }

  // Waits for what was posted, or receives in the style's own way.
  std::string Get(int* err) {
    *err = 0;
    if (Overlapped()) return Finish(err);
    // Waits for readiness first; for kBlocking Ready returns at once and the receive below blocks
    // instead.
    if (!Ready(err)) return std::string();
    b_ = {sizeof buf_, buf_};
    fromLength_ = sizeof from_.storage;
    DWORD n = 0, flags = 0;
    if (c_.T().lpWSPRecvFrom(c_.get(), &b_, 1, &n, &flags, from_.get(), &fromLength_, nullptr, nullptr, nullptr,
                             err) != 0)
      return std::string();
    return std::string(buf_, n);
  }

  const Endpoint& from() const { return from_; }
  int fromLength() const { return style_ == Style::kRecvMsg ? msg_.namelen : fromLength_; }

 private:
  static constexpr UINT kMessage = WM_APP + 9;

  std::string Finish(int* err) {
    switch (style_) {
      case Style::kEvent:
      case Style::kRecvMsg:
        // Each wait gives up after five seconds with WAIT_TIMEOUT and an empty string.
        if (WaitForSingleObject(ov_.hEvent, 5000) != WAIT_OBJECT_0) return *err = WAIT_TIMEOUT, std::string();
        break;
      case Style::kPort: {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* got = nullptr;
        if (!GetQueuedCompletionStatus(port_, &bytes, &key, &got, 5000)) return *err = GetLastError(), std::string();
        if (got != &ov_) return *err = -2, std::string();
        break;
      }
      case Style::kRoutine:
        // Alertable sleeps let the routine run: up to 50 sleeps of 100 ms, about five seconds.
        for (int i = 0; i < 50 && g_calls == calls_; ++i) SleepEx(100, TRUE);
        if (g_calls == calls_) return *err = WAIT_TIMEOUT, std::string();
        if (g_error) return *err = static_cast<int>(g_error), std::string();
        break;
      default:
        break;
    }
    DWORD bytes = 0, flags = 0;
    // Every overlapped style ends here for the byte count; on failure err holds the provider's
    // error.
    if (!c_.T().lpWSPGetOverlappedResult(c_.get(), &ov_, &bytes, FALSE, &flags, err)) return std::string();
    *err = 0;
    return std::string(buf_, bytes);
  }

  // Until the socket says it can be read.
  bool Ready(int* err) {
    switch (style_) {
      case Style::kSelect: {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(c_.get(), &set);
        timeval t = {5, 0};
        // Only one socket is in the set, so any result but 1 fails; a timeout with no error
        // becomes WAIT_TIMEOUT.
        if (c_.T().lpWSPSelect(0, &set, nullptr, nullptr, &t, err) != 1) return *err = *err ? *err : WAIT_TIMEOUT, false;
        return true;
      }
      case Style::kEventSelect: {
        if (WaitForSingleObject(event_, 5000) != WAIT_OBJECT_0) return *err = WAIT_TIMEOUT, false;
        WSANETWORKEVENTS ne = {};
        if (c_.T().lpWSPEnumNetworkEvents(c_.get(), event_, &ne, err) != 0) return false;
        if (!(ne.lNetworkEvents & FD_READ)) return *err = -3, false;
        return true;
      }
      case Style::kAsyncSelect:
        for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 5000;) {
          MSG m;
          if (!PeekMessageA(&m, window_, kMessage, kMessage, PM_REMOVE)) {
            // Sleeps up to 50 ms or until input comes, then looks again until five seconds pass.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
          }
          // Messages for another socket or another event are taken off the queue and skipped.
          if (static_cast<SOCKET>(m.wParam) == c_.get() && WSAGETSELECTEVENT(m.lParam) == FD_READ) return true;
        }
        *err = WAIT_TIMEOUT;
        return false;
      default:
        return true;
    }
  }

  Client& c_;
  Style style_;
  // Shared by all four overlapped styles; kEvent and kRecvMsg put their event in it.
  WSAOVERLAPPED ov_ = {};
  HANDLE port_ = nullptr;
  WSATHREADID thread_ = {};
  WSAEVENT event_ = nullptr;
  HWND window_ = nullptr;
  WSAMSG msg_ = {};
  WSABUF b_ = {};
  char buf_[1024] = {};
  Endpoint from_;
  int fromLength_ = 0;
  // The value of g_calls when the last receive was posted.
  LONG calls_ = 0;
};

}  // namespace qvtest
