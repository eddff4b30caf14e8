/*
 * Runs one test operation through the layer's provider table: a socket is opened, connected or
 * not, and set up for one of six ways of waiting. The case's sends then go out and the reply is
 * read back and judged allowed ('a'), blocked ('b') or neither ('?'). Io owns the socket and hides
 * the waiting style behind Send and Receive, using the calling thread's ThreadKit (event,
 * completion port, thread handle, routine flags). Classify and the UDP branch of RunCase turn what
 * came back into a verdict. RunAbort and RunReuse cover a receive ended by a close or cancel, and
 * ConnectEx/DisconnectEx reuse. Any wait whose OVERLAPPED the library may still write either ends
 * or parks the thread for good.
 */
#include "ops.h"

#include <mswsock.h>

#include <cstdio>

#include "traffic.h"

namespace soak {

namespace {

// Completion key under which Io and RunAbort associate sockets with the thread's port; WaitPort
// matches completions by OVERLAPPED address, not by this key.
constexpr ULONG_PTR kKey = 0x50a4;

// Completion routine for the kRoutine style, run as an APC on the issuing thread during an
// alertable wait.
void CALLBACK Routine(DWORD error, DWORD bytes, LPWSAOVERLAPPED ov, DWORD) {
  // With a completion routine given, Winsock leaves hEvent free for the caller, so it carries the
  // ThreadKit whose flags WaitRoutine polls.
  ThreadKit* k = reinterpret_cast<ThreadKit*>(ov->hEvent);
  k->routineError = error;
  k->routineBytes = bytes;
  InterlockedExchange(&k->routineDone, 1);
}

// An operation the library still holds our OVERLAPPED for and never ends:
// returning would free memory it may yet write, so the thread stays here,
// its wait marked as begun long ago for the watchdog to report.
[[noreturn]] void Park() {
  for (;;) Sleep(60000);
}

// Renders at most `most` bytes as lowercase hex pairs, e.g. "\x01\xab" gives "01ab"; h holds two
// digits and the terminator.
std::string Hex(const std::string& bytes, size_t most) {
  std::string out;
  char h[4];
  for (size_t i = 0; i < bytes.size() && i < most; ++i) {
    snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(bytes[i]));
    out += h;
  }
  return out;
}

// Waits for the completion of ov on the thread's port; false on time-out.
bool WaitPort(ThreadKit& kit, OVERLAPPED* ov, DWORD ms) {
  // The deadline is fixed once, so completions for other OVERLAPPEDs that are skipped still use up
  // the one wait rather than restarting it.
  const ULONGLONG due = GetTickCount64() + ms;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= due) return false;
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* got = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(kit.port, &bytes, &key, &got, static_cast<DWORD>(due - now));
    // A failed completion for ov also counts as its end; the caller learns the failure from
    // GetOverlappedResult.
    if (got == ov) return true;
    if (!ok && !got) return false;  // timed out
    // Another socket's late completion on this thread's port: not ours.
  }
}

// Waits until Routine sets routineDone or ms elapse; kit.routineDone must be cleared before the
// receive is issued.
bool WaitRoutine(ThreadKit& kit, DWORD ms) {
  const ULONGLONG due = GetTickCount64() + ms;
  while (!kit.routineDone) {
    const ULONGLONG now = GetTickCount64();
    if (now >= due) return false;
    // The sleep is alertable so the pending completion routine can run, and is cut into slices of
    // at most 100 ms so the flag and the deadline are both checked.
    SleepEx(static_cast<DWORD>(due - now < 100 ? due - now : 100), TRUE);
  }
  return true;
}

// Drives one socket through the layer's WSP functions in one Style; the socket is owned here until
// Close, which is idempotent.
class Io {
 public:
  // t_ refers to the host's provider table, so every call goes through the layer under test rather
  // than through ws2_32.
  Io(OpContext& ctx, SOCKET s, bool udp, Style style) : ctx_(ctx), t_(ctx.host->T()), s_(s), udp_(udp), style_(style) {}

  // After the connect: the socket set up for its way of waiting.
  int Prepare() {
    int err = 0;
    switch (style_) {
      case Style::kPort:
        // Port-style completions then land on this thread's port, which WaitPort drains.
        ctx_.host->Associate(s_, ctx_.kit->port, kKey);
        break;
      case Style::kEventSelect:
        ResetEvent(ctx_.kit->event);
        // WSPEventSelect also makes the socket non-blocking, which is why the kEventSelect receive
        // path retries on WSAEWOULDBLOCK.
        if (t_.lpWSPEventSelect(s_, ctx_.kit->event, FD_READ | FD_CLOSE, &err) != 0) return err ? err : -1;
        break;
      case Style::kNonBlocking: {
        u_long on = 1;
        DWORD ret = 0;
        if (t_.lpWSPIoctl(s_, FIONBIO, &on, sizeof on, nullptr, 0, &ret, nullptr, nullptr, nullptr, &err) != 0)
          return err ? err : -1;
        break;
      }
      default:
        break;
    }
    return 0;
  }

  // Sends it whole (a non-blocking socket waits while it would block); 0 or the error.
  int Send(const std::string& bytes, const qvtest::Endpoint* to) {
    // The deadline is shared by all retries of this whole send, not reset for each partial write.
    size_t at = 0;
    const ULONGLONG due = GetTickCount64() + ctx_.waitMs;
    // An empty payload still takes one pass, so a zero-length send is really issued before the
    // break below.
    while (at < bytes.size() || bytes.empty()) {
      WSABUF b = {static_cast<ULONG>(bytes.size() - at), const_cast<char*>(bytes.data() + at)};
      DWORD n = 0;
      int err = 0;
      const int rc = to ? t_.lpWSPSendTo(s_, &b, 1, &n, 0, to->get(), to->length, nullptr, nullptr, nullptr, &err)
                        : t_.lpWSPSend(s_, &b, 1, &n, 0, nullptr, nullptr, nullptr, &err);
      if (rc != 0) {
        // Only WSAEWOULDBLOCK is retried, every millisecond, until waitMs have passed since the
        // send began; any other error returns at once.
        if (err != WSAEWOULDBLOCK || GetTickCount64() > due) return err ? err : -1;
        Sleep(1);
        continue;
      }
      // A datagram is never split: a short UDP send yields -2 instead of a resend of the
      // remainder.
      if (udp_) return n == bytes.size() ? 0 : -2;
      at += n;
      if (bytes.empty()) break;
    }
    return 0;
  }

  // One receive: 0 with *got (0: the end of the stream), the error, or
  // WAIT_TIMEOUT when nothing came within the wait.
  int Receive(char* buf, DWORD len, DWORD* got) {
    *got = 0;
    WSABUF b = {len, buf};
    DWORD n = 0, flags = 0;
    int err = 0;
    ThreadKit& kit = *ctx_.kit;
    // Blocking relies on the SO_RCVTIMEO that RunCase sets; the three overlapped styles wait for
    // one completion; the two polling styles retry a non-blocking receive.
    switch (style_) {
      case Style::kBlocking:
        if (Recv(&b, &n, &flags, nullptr, nullptr, &err) != 0) return err ? err : -1;
        *got = n;
        return 0;
      case Style::kEvent:
      case Style::kPort:
      case Style::kRoutine: {
        WSAOVERLAPPED ov = {};
        LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
        if (style_ == Style::kEvent) {
          ResetEvent(kit.event);
          ov.hEvent = kit.event;
        } else if (style_ == Style::kRoutine) {
          // Cleared before the receive is issued, since Routine may set it as soon as this thread
          // waits alertably.
          kit.routineDone = 0;
          ov.hEvent = reinterpret_cast<HANDLE>(&kit);
          routine = &Routine;
        }
        const int rc = Recv(&b, &n, &flags, &ov, routine, &err);
        // An immediate success still queues a completion or sets the event, so it falls through to
        // the same wait as WSA_IO_PENDING.
        if (rc != 0 && err != WSA_IO_PENDING) return err ? err : -1;
        if (!WaitFor(&ov)) {
          // No answer: the socket is closed so that the receive ends, and
          // its end still waited for, since the library holds &ov.
          Close();
          // ov lives in this frame; if even the close does not end the receive, returning would
          // leave the library writing freed stack.
          if (!WaitFor(&ov)) Park();
          return WAIT_TIMEOUT;
        }
        // The routine already recorded the error and byte count, so no GetOverlappedResult call is
        // made for this style.
        if (style_ == Style::kRoutine) {
          if (kit.routineError) return static_cast<int>(kit.routineError);
          *got = kit.routineBytes;
          return 0;
        }
        DWORD bytes = 0;
        flags = 0;
        if (!t_.lpWSPGetOverlappedResult(s_, &ov, &bytes, FALSE, &flags, &err)) return err ? err : -1;
        *got = bytes;
        return 0;
      }
      case Style::kEventSelect:
      case Style::kNonBlocking: {
        // Example: with waitMs 5000 the loop keeps retrying for up to five seconds, each pass
        // waiting at most 200 ms on the event or 100 ms in select.
        const ULONGLONG due = GetTickCount64() + ctx_.waitMs;
        bool closed = false;
        for (;;) {
          flags = 0;
          if (Recv(&b, &n, &flags, nullptr, nullptr, &err) == 0) {
            *got = n;
            return 0;
          }
          if (err != WSAEWOULDBLOCK) return err ? err : -1;
          // FD_CLOSE is only acted on after a further receive would block, so data that arrived
          // before the close is still delivered first.
          if (closed) return 0;  // told of the end and nothing left
          const ULONGLONG now = GetTickCount64();
          if (now >= due) return WAIT_TIMEOUT;
          const DWORD left = static_cast<DWORD>(due - now);
          if (style_ == Style::kEventSelect) {
            WaitForSingleObject(kit.event, left < 200 ? left : 200);
            WSANETWORKEVENTS ne = {};
            // Enumerating also resets kit.event, so the next WaitForSingleObject blocks until a
            // new network event.
            if (t_.lpWSPEnumNetworkEvents(s_, kit.event, &ne, &err) != 0) return err ? err : -1;
            if (ne.lNetworkEvents & FD_CLOSE) closed = true;
          } else {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s_, &set);
            // Select only shortens the sleep until data may be ready; its result is not checked
            // because the receive above is retried anyway.
            timeval tv = {0, 100000};
            if (t_.lpWSPSelect(0, &set, nullptr, nullptr, &tv, &err) == SOCKET_ERROR) return err ? err : -1;
          }
        }
      }
      default:
        return -1;
    }
  }

  void Close() {
    if (s_ == INVALID_SOCKET) return;
    int err = 0;
    t_.lpWSPCloseSocket(s_, &err);
    s_ = INVALID_SOCKET;
  }

 private:
  int Recv(WSABUF* b, DWORD* n, DWORD* flags, LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
           int* err) {
    LPWSATHREADID thread = routine ? &ctx_.kit->thread : nullptr;
    if (!udp_) return t_.lpWSPRecv(s_, b, 1, n, flags, ov, routine, thread, err);
    // from_ is reset before every RecvFrom because the call overwrites it with the sender's actual
    // length.
    from_ = sizeof from_storage_;
    return t_.lpWSPRecvFrom(s_, b, 1, n, flags, reinterpret_cast<sockaddr*>(&from_storage_), &from_, ov, routine,
                            thread, err);
  }

  // Only reached from the kEvent, kPort and kRoutine branch, so any other style falls through to
  // the routine wait.
  bool WaitFor(WSAOVERLAPPED* ov) {
    ThreadKit& kit = *ctx_.kit;
    if (style_ == Style::kEvent) return WaitForSingleObject(kit.event, ctx_.waitMs) == WAIT_OBJECT_0;
    if (style_ == Style::kPort) return WaitPort(kit, ov, ctx_.waitMs);
    return WaitRoutine(kit, ctx_.waitMs);
  }

  OpContext& ctx_;
  const WSPPROC_TABLE& t_;
  SOCKET s_;
  bool udp_;
  Style style_;
  // Where a datagram's sender is written: kept with the socket, since an
  // overlapped receive may write it after the call returns.
  sockaddr_storage from_storage_ = {};
  int from_ = 0;
};

bool IsLayerAnswer(const std::string& dns, int* rcode) {
  // A DNS message whose 12-byte header has the response bit set is taken as the layer's own
  // answer, since an echoed query has that bit clear; rcode is the header's low four bits, e.g.
  // byte 3 of 0x83 gives 3, a name error.
  if (dns.size() < 12 || !(static_cast<unsigned char>(dns[2]) & 0x80)) return false;
  *rcode = dns[3] & 0x0f;
  return true;
}

// The verdict a TCP case met from what came back for its sends.
Outcome Classify(const Case& c, const std::string& got, int error) {
  Outcome o;
  const std::string whole = c.Whole();
  int rcode = -1;
  // An exact echo wins; otherwise HTTP or CONNECT carriers need a 403 status line, and DNS over
  // TCP skips its two-byte length prefix, so at least 14 bytes are needed for a full header.
  if (got == whole) {
    o.verdict = 'a';
  } else if ((c.carrier == Carrier::kHttp || c.carrier == Carrier::kConnect) &&
             got.compare(0, 12, "HTTP/1.1 403") == 0) {
    o.verdict = 'b';
  } else if (c.carrier == Carrier::kDnsTcp && got.size() >= 14) {
    // The query came back from the echo (the layer may have rewritten it,
    // as for a site's restricted mode): it went out. The layer's own
    // answer says no such name.
    if (!IsLayerAnswer(got.substr(2), &rcode)) o.verdict = 'a';
    else if (rcode == 3) o.verdict = 'b';
  }
  // Only an undecided result gets a detail, e.g. "got 5 of 40 bytes, error 0: " followed by up to
  // 24 bytes in hex.
  if (o.verdict == '?') {
    o.detail = "got " + std::to_string(got.size()) + " of " + std::to_string(whole.size()) + " bytes, error " +
               std::to_string(error) + ": " + Hex(got, 24);
  }
  return o;
}

// Reads until the whole echo, the end, or an error; a block page to its end.
std::string ReadBack(Io& io, size_t want, int* error) {
  std::string got;
  char buf[4096];
  *error = 0;
  // A reply beginning with a 403 status line is read past want until the end or an error, so the
  // whole block page is collected.
  while (got.size() < want || got.compare(0, 12, "HTTP/1.1 403") == 0) {
    DWORD n = 0;
    *error = io.Receive(buf, sizeof buf, &n);
    if (*error || n == 0) break;
    got.append(buf, n);
    // Stops once more than 64 KiB has gathered, bounding memory for a peer that keeps sending.
    if (got.size() > (1u << 16)) break;
  }
  return got;
}

// Gives the blocking style a bound equal to waitMs; a failure is ignored and would leave the
// blocking receive unbounded.
void SetReceiveTimeout(OpContext& ctx, SOCKET s) {
  int err = 0;
  DWORD ms = ctx.waitMs;
  ctx.host->T().lpWSPSetSockOpt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms, &err);
}

// Fetches a Winsock extension such as ConnectEx through the layer's own ioctl; nullptr when the
// ioctl fails.
template <typename Fn>
Fn Extension(OpContext& ctx, SOCKET s, GUID id) {
  Fn fn = nullptr;
  DWORD ret = 0;
  int err = 0;
  if (ctx.host->T().lpWSPIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &ret, nullptr,
                               nullptr, nullptr, &err) != 0)
    return nullptr;
  return fn;
}

}  // namespace

// kCount and any out-of-range value print as "?".
const char* StyleName(Style s) {
  switch (s) {
    case Style::kBlocking: return "blocking";
    case Style::kEvent: return "event";
    case Style::kRoutine: return "routine";
    case Style::kPort: return "port";
    case Style::kEventSelect: return "eventselect";
    case Style::kNonBlocking: return "nonblocking";
    default: return "?";
  }
}

// Built on the worker thread that will use it, because GetCurrentThread is a pseudo-handle; the
// duplicate is a real handle for WSATHREADID.
ThreadKit::ThreadKit() {
  event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A private completion port with one concurrent thread, shared by all kPort sockets of this
  // thread.
  port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  WSATHREADID t = {};
  // If duplication fails, thread stays zeroed.
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &t.ThreadHandle, 0, FALSE,
                      DUPLICATE_SAME_ACCESS))
    thread = t;
}

ThreadKit::~ThreadKit() {
  if (event) CloseHandle(event);
  if (port) CloseHandle(port);
  if (thread.ThreadHandle) CloseHandle(thread.ThreadHandle);
}

namespace {
// Heap-allocated by CloseSoon and passed as the completion key; the closer thread deletes it after
// closing.
struct CloseOrder {
  SOCKET s;
  ULONGLONG due;
};
}  // namespace

// Runs one thread that takes close orders from a private completion port, one at a time.
Closer::Closer() {
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  thread_ = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        HANDLE port = p;
        for (;;) {
          DWORD n = 0;
          ULONG_PTR key = 0;
          OVERLAPPED* ov = nullptr;
          // A failed dequeue with no timeout is simply retried.
          if (!GetQueuedCompletionStatus(port, &n, &key, &ov, INFINITE)) continue;
          // Key 0 is the stop signal the destructor posts; every real order is a non-null pointer.
          if (!key) return 0;
          CloseOrder* o = reinterpret_cast<CloseOrder*>(key);
          const ULONGLONG now = GetTickCount64();
          // Orders are served one at a time, so an order due earlier that was posted behind a
          // later one waits behind it.
          if (o->due > now) Sleep(static_cast<DWORD>(o->due - now));
          int err = 0;
          // The close goes through qvtest::Layered's table rather than any OpContext's host.
          qvtest::Layered().T().lpWSPCloseSocket(o->s, &err);
          delete o;
        }
      },
      port_, 0, nullptr);
}

Closer::~Closer() {
  PostQueuedCompletionStatus(port_, 0, 0, nullptr);
  // Waits at most 10 s for the thread to reach the stop signal; the handles are closed either way.
  WaitForSingleObject(thread_, 10000);
  CloseHandle(thread_);
  CloseHandle(port_);
}

// Returns at once; the socket must not be used by the caller after this, since the closer thread
// closes it.
void Closer::CloseSoon(SOCKET s, DWORD delayMs) {
  PostQueuedCompletionStatus(port_, 0, reinterpret_cast<ULONG_PTR>(new CloseOrder{s, GetTickCount64() + delayMs}),
                             nullptr);
}

// Any failure before a verdict leaves '?' with a detail; a refused connect or WSAEACCES on a send
// counts as blocked.
Outcome RunCase(OpContext& ctx, const Case& c, int family, Style style, bool connected) {
  Outcome o;
  int err = 0;
  const int type = c.udp ? SOCK_DGRAM : SOCK_STREAM;
  SOCKET s = ctx.host->Socket(type, c.udp ? IPPROTO_UDP : IPPROTO_TCP, &err, family);
  if (s == INVALID_SOCKET) {
    o.detail = "no socket: " + std::to_string(err);
    return o;
  }
  // Only the blocking style needs a receive timeout; the other styles bound their waits
  // themselves.
  if (style == Style::kBlocking) SetReceiveTimeout(ctx, s);
  Io io(ctx, s, c.udp, style);
  // Cases marked toDnsPort go to port 53 on the remote address, all others to the soak server's
  // port.
  const qvtest::Endpoint to = qvtest::RemoteAddress(c.toDnsPort ? 53 : ctx.port, family);
  // TCP always connects; UDP connects only when asked, otherwise each datagram names its target
  // through SendTo.
  const bool connect = !c.udp || connected;
  if (connect && ctx.host->T().lpWSPConnect(s, to.get(), to.length, nullptr, nullptr, nullptr, nullptr, &err) != 0) {
    // A refused connection is taken as the layer's block.
    if (err == WSAECONNREFUSED) o.verdict = 'b';
    else o.detail = "connect: " + std::to_string(err);
    io.Close();
    return o;
  }
  if ((err = io.Prepare()) != 0) {
    o.detail = std::string("set up for ") + StyleName(style) + ": " + std::to_string(err);
    io.Close();
    return o;
  }
  for (const std::string& part : c.sends) {
    err = io.Send(part, connect ? nullptr : &to);
    if (err == WSAEACCES) {
      o.verdict = 'b';
      io.Close();
      return o;
    }
    if (err) {
      o.detail = "send: " + std::to_string(err);
      io.Close();
      return o;
    }
  }
  // TCP concatenates the sends and expects them echoed whole; UDP judges single datagrams.
  if (!c.udp) {
    std::string got = ReadBack(io, c.Whole().size(), &err);
    o = Classify(c, got, err);
  } else {
    // A query's answer (the layer's or the echo), or a QUIC datagram's echo.
    // A socket closed before its echo came leaves that echo to whichever
    // new socket gets its port next: a QUIC datagram of another flow's is
    // passed over for this one's own.
    char buf[2048];
    std::string got;
    bool echoed = false;
    // Up to four receives are tried, but only QUIC loops; other carriers stop after the first, so
    // a stray datagram is judged as it came.
    for (int tries = 0; tries < 4 && !echoed; ++tries) {
      DWORD n = 0;
      err = io.Receive(buf, sizeof buf, &n);
      // On an error got is emptied so stale buffer bytes are not compared.
      got.assign(buf, err ? 0 : n);
      for (size_t i = 0; i < c.sends.size(); ++i) {
        if (got != c.sends[i]) continue;
        echoed = true;
        // Datagrams may come back out of order, or one be lost on a busy loopback.
        if (i) o.detail = "the echo of datagram " + std::to_string(i + 1) + " came first";
      }
      // Example: for QUIC sends {A, B}, if B arrives first it matches i = 1, so echoed is set with
      // a note that datagram 2 came first.
      if (err || c.carrier != Carrier::kQuic) break;
    }
    int rcode = -1;
    // For UDP DNS, a datagram of 12 bytes or more that is not a response is the echoed query; a
    // layer response with rcode 3 is a block; anything else stays undecided.
    if (echoed || (c.carrier == Carrier::kDnsUdp && got.size() >= 12 && !IsLayerAnswer(got, &rcode))) {
      o.verdict = 'a';  // the echo, of the query as the layer let it out
    } else if (c.carrier == Carrier::kDnsUdp && IsLayerAnswer(got, &rcode) && rcode == 3) {
      o.verdict = 'b';
    } else {
      o.detail = "datagram of " + std::to_string(got.size()) + " bytes, error " + std::to_string(err) + ": " +
                 Hex(got, 24);
    }
  }
  io.Close();
  return o;
}

// Always returns true: a receive that never ends parks the thread instead of returning, since ov
// is on this stack.
bool RunAbort(OpContext& ctx, int family, Style style, bool cancel, std::string* detail) {
  int err = 0;
  SOCKET s = ctx.host->Socket(SOCK_STREAM, IPPROTO_TCP, &err, family);
  if (s == INVALID_SOCKET) {
    *detail = "no socket: " + std::to_string(err);
    return true;
  }
  const qvtest::Endpoint to = qvtest::RemoteAddress(ctx.port, family);
  const WSPPROC_TABLE& t = ctx.host->T();
  // With nothing connected there is no receive to abort, so this counts as done.
  if (t.lpWSPConnect(s, to.get(), to.length, nullptr, nullptr, nullptr, nullptr, &err) != 0) {
    t.lpWSPCloseSocket(s, &err);
    return true;  // refused while the time is up: nothing to wait on
  }
  ThreadKit& kit = *ctx.kit;
  // Sockets in any other style are not associated with the port.
  if (style == Style::kPort) ctx.host->Associate(s, kit.port, kKey);
  char buf[512];
  WSABUF b = {sizeof buf, buf};
  DWORD n = 0, flags = 0;
  WSAOVERLAPPED ov = {};
  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
  LPWSATHREADID thread = nullptr;
  if (style == Style::kEvent) {
    ResetEvent(kit.event);
    ov.hEvent = kit.event;
  } else if (style == Style::kRoutine) {
    kit.routineDone = 0;
    ov.hEvent = reinterpret_cast<HANDLE>(&kit);
    routine = &Routine;
    thread = &kit.thread;
  }
  // Nothing was sent, so nothing comes: the receive waits until the close.
  const int rc = t.lpWSPRecv(s, &b, 1, &n, &flags, &ov, routine, thread, &err);
  // An immediate completion falls through like a pending one, since the same completion is waited
  // for below.
  if (rc != 0 && err != WSA_IO_PENDING) {
    *detail = "receive: " + std::to_string(err);
    t.lpWSPCloseSocket(s, &err);
    return true;
  }
  if (cancel) {
    // As a program cancels: on its socket handle, then closes it.
    CancelIo(reinterpret_cast<HANDLE>(s));
    t.lpWSPCloseSocket(s, &err);
  } else {
    // The delay of 0 to 19 ms, taken from the tick count, varies whether the close lands before or
    // during this thread's wait.
    ctx.closer->CloseSoon(s, GetTickCount() % 20);
  }
  bool told = false;
  // Styles other than kEvent and kPort wait for the completion routine.
  if (style == Style::kEvent) told = WaitForSingleObject(kit.event, ctx.waitMs) == WAIT_OBJECT_0;
  else if (style == Style::kPort) told = WaitPort(kit, &ov, ctx.waitMs);
  else told = WaitRoutine(kit, ctx.waitMs);
  if (!told) {
    *detail = std::string("a pending receive (") + StyleName(style) + ") never ended after " +
              (cancel ? "CancelIo and close" : "close from another thread");
    Park();
  }
  return true;
}

// Sets first and second; a case blocked at connect stops the loop, so second may stay '?' with no
// detail.
void RunReuse(OpContext& ctx, const Case& a, const Case& b, int family, Outcome* first, Outcome* second,
              bool* supported) {
  *supported = true;
  int err = 0;
  const WSPPROC_TABLE& t = ctx.host->T();
  SOCKET s = ctx.host->Socket(SOCK_STREAM, IPPROTO_TCP, &err, family);
  if (s == INVALID_SOCKET) {
    first->detail = "no socket: " + std::to_string(err);
    return;
  }
  // ConnectEx requires a bound socket, so it is bound to the wildcard address with port 0; a bind
  // error shows up later as a ConnectEx failure.
  qvtest::Endpoint any = qvtest::LoopbackAddress(0, family);
  if (family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&any.storage)->sin6_addr = in6addr_any;
  else reinterpret_cast<sockaddr_in*>(&any.storage)->sin_addr.s_addr = htonl(INADDR_ANY);
  t.lpWSPBind(s, any.get(), any.length, &err);
  // Both pointers come through the layer, so the layer sees ConnectEx and DisconnectEx as calls.
  auto connectEx = Extension<LPFN_CONNECTEX>(ctx, s, WSAID_CONNECTEX);
  auto disconnectEx = Extension<LPFN_DISCONNECTEX>(ctx, s, WSAID_DISCONNECTEX);
  if (!connectEx || !disconnectEx) {
    first->detail = "no ConnectEx or DisconnectEx";
    t.lpWSPCloseSocket(s, &err);
    return;
  }
  ThreadKit& kit = *ctx.kit;
  const qvtest::Endpoint to = qvtest::RemoteAddress(ctx.port, family);
  // No Prepare is needed for kEvent, whose receives take the event through the OVERLAPPED.
  Io io(ctx, s, false, Style::kEvent);
  const Case* cases[2] = {&a, &b};
  Outcome* outs[2] = {first, second};
  bool connectedBefore = false;
  for (int i = 0; i < 2; ++i) {
    const Case& c = *cases[i];
    Outcome& o = *outs[i];
    // The second case only disconnects when the first one actually connected; a first case ending
    // '?' skips straight to the second ConnectEx.
    if (i == 1 && connectedBefore) {
      WSAOVERLAPPED ov = {};
      ResetEvent(kit.event);
      ov.hEvent = kit.event;
      // TF_REUSE_SOCKET keeps the handle usable for the next ConnectEx; failures here mark reuse
      // as unsupported.
      if (!disconnectEx(s, &ov, TF_REUSE_SOCKET, 0) && (err = WSAGetLastError()) != WSA_IO_PENDING) {
        *supported = false;
        o.detail = "DisconnectEx: " + std::to_string(err);
        break;
      }
      if (WaitForSingleObject(kit.event, ctx.waitMs) != WAIT_OBJECT_0) {
        io.Close();
        // The close should end the pending call; if even that does not signal, ov on this stack
        // may still be written, so the thread parks.
        if (WaitForSingleObject(kit.event, ctx.waitMs) != WAIT_OBJECT_0) Park();
        o.detail = "DisconnectEx never ended";
        return;
      }
      DWORD bytes = 0, flags = 0;
      if (!t.lpWSPGetOverlappedResult(s, &ov, &bytes, FALSE, &flags, &err)) {
        *supported = false;
        o.detail = "DisconnectEx ended with " + std::to_string(err);
        break;
      }
    }
    WSAOVERLAPPED ov = {};
    ResetEvent(kit.event);
    ov.hEvent = kit.event;
    // Only the first send rides on ConnectEx as its initial data.
    const std::string& data = c.sends[0];
    DWORD sent = 0;
    int started = 0;
    if (!connectEx(s, to.get(), to.length, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &sent,
                   &ov))
      started = WSAGetLastError();
    // A block can show at once or only when the connect completes, as checked again below.
    if (started == WSAEACCES || started == WSAECONNREFUSED) {
      o.verdict = 'b';
      break;  // never connected: nothing to disconnect and reuse
    }
    if (started != 0 && started != WSA_IO_PENDING) {
      // Failures on the first connect are plain errors; only the second connect's failure says
      // reuse is unsupported.
      if (i == 1) *supported = false;
      o.detail = "ConnectEx: " + std::to_string(started);
      break;
    }
    if (WaitForSingleObject(kit.event, ctx.waitMs) != WAIT_OBJECT_0) {
      io.Close();
      if (WaitForSingleObject(kit.event, ctx.waitMs) != WAIT_OBJECT_0) Park();
      o.detail = "ConnectEx never ended";
      return;
    }
    DWORD bytes = 0, flags = 0;
    if (!t.lpWSPGetOverlappedResult(s, &ov, &bytes, FALSE, &flags, &err)) {
      if (err == WSAEACCES || err == WSAECONNREFUSED) {
        o.verdict = 'b';
        break;
      }
      if (i == 1) *supported = false;
      o.detail = "ConnectEx ended with " + std::to_string(err);
      break;
    }
    // Required after ConnectEx so later socket calls see the connected state; its result is not
    // checked.
    t.lpWSPSetSockOpt(s, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0, &err);
    connectedBefore = true;
    // The reply is read and judged as in RunCase, using the event-style Io on the same socket.
    std::string got = ReadBack(io, c.Whole().size(), &err);
    o = Classify(c, got, err);
  }
  // Runs on every path that leaves the loop, including a break with the socket still connected.
  io.Close();
}

}  // namespace soak
