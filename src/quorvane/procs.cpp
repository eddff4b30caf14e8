// The entry points that carry traffic: sockets, connects, sends and
// receives. Connects and sends are put to the filter first; receives read
// our own answers where there are any.
#include "quorvane/procs.h"

#include "quorvane/overlapped.h"
#include "quorvane/usage.h"

namespace quorvane {

namespace {

// Our answer where a send is not let out: a refusal, or a send that goes
// nowhere while the program receives our answer instead.
int Denied(Check c, const SockPtr& sk, const WSABUF* bufs, DWORD count, LPDWORD sent, LPWSAOVERLAPPED ov,
           LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread, LPINT lpErrno) {
  if (c == Check::kRefuse) {
    *lpErrno = WSAEACCES;
    return SOCKET_ERROR;
  }
  const DWORD n = SumLength(bufs, count);
  if (ov) return CompleteNow(sk, ov, routine, thread, n, lpErrno);
  if (sent) *sent = n;
  return 0;
}

// A datagram the next provider gave a blocking receive: an answer to a
// rewritten lookup is turned back before the program sees it.
int Received(Sock* sk, WSABUF* bufs, DWORD count, LPDWORD got, LPDWORD flags, LPINT lpErrno) {
  if (!sk->awaiting) return 0;
  int error = 0;
  TurnBackAnswer(sk, bufs, count, got, flags, &error);
  if (!error) return 0;
  *lpErrno = error;
  return SOCKET_ERROR;
}

}  // namespace

Check FilterSend(Sock* sk, const sockaddr* to, int toLength, const WSABUF* bufs, DWORD count,
                 std::vector<char>* instead) {
  return sk->stream ? CheckStreamSend(sk, bufs, count) : CheckDatagram(sk, to, toLength, bufs, count, instead);
}

int OwnReceive(const SockPtr& sk, WSABUF* bufs, DWORD count, LPDWORD got, LPDWORD flags, sockaddr* from,
               LPINT fromLength, LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
               LPWSATHREADID thread, LPINT lpErrno, bool* handled) {
  *handled = false;
  DWORD n = 0;
  int error = 0;
  DWORD outFlags = 0;
  if (sk->pageMode) {
    n = ReadPage(sk.get(), bufs, count, flags);
    TellPage(sk.get());
  } else if (sk->injected && !sk->stream) {
    DWORD f = flags ? *flags : 0;
    if (!TakeDatagram(sk.get(), bufs, count, from, fromLength, &n, &f, &error)) return 0;
    outFlags = f;
    if (flags) *flags = f;
  } else {
    return 0;
  }
  *handled = true;
  if (ov) return CompleteNow(sk, ov, routine, thread, n, lpErrno, static_cast<DWORD>(error), outFlags);
  if (got) *got = n;
  if (error) {
    *lpErrno = error;
    return SOCKET_ERROR;
  }
  return 0;
}

SOCKET WSPAPI QvSocket(int af, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP g, DWORD flags,
                       LPINT lpErrno) {
  GUARDED_BEGIN
  Next* next = FindNext(info ? info->dwCatalogEntryId : 0);
  if (!next) {
    *lpErrno = WSAEPROVIDERFAILEDINIT;
    return INVALID_SOCKET;
  }
  SOCKET lower = next->table.lpWSPSocket(af, type, protocol, info ? info : &next->chain, g, flags, lpErrno);
  if (lower == INVALID_SOCKET) return INVALID_SOCKET;
  if (type == 0 && info) type = info->iSocketType;
  if (protocol == 0 && info) protocol = info->iProtocol;
  return Adopt(next, lower, type, protocol, lpErrno);
  GUARDED_END(INVALID_SOCKET)
}

int WSPAPI QvCloseSocket(SOCKET s, LPINT lpErrno) {
  GUARDED_BEGIN
  SockPtr sk = Forget(s);
  if (!sk) {
    *lpErrno = WSAENOTSOCK;
    return SOCKET_ERROR;
  }
  MarkClosed(sk.get());
  int rc = sk->next->table.lpWSPCloseSocket(sk->lower, lpErrno);
  ReleaseRef(sk.get());
  return rc;
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvConnect(SOCKET s, const sockaddr* name, int namelen, LPWSABUF caller, LPWSABUF callee, LPQOS sqos,
                     LPQOS gqos, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  if (!AllowConnect(sk.get(), name, namelen)) {
    *lpErrno = WSAECONNREFUSED;
    return SOCKET_ERROR;
  }
  return sk->next->table.lpWSPConnect(sk->lower, name, namelen, caller, callee, sqos, gqos, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvSend(SOCKET s, LPWSABUF bufs, DWORD count, LPDWORD sent, DWORD flags, LPWSAOVERLAPPED ov,
                  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  std::vector<char> instead;
  const Check c = FilterSend(sk.get(), nullptr, 0, bufs, count, &instead);
  if (c == Check::kRefuse || c == Check::kAnswer) return Denied(c, sk, bufs, count, sent, ov, routine, thread, lpErrno);
  const DWORD asked = SumLength(bufs, count);
  WSABUF other = {static_cast<ULONG>(instead.size()), instead.data()};
  if (c == Check::kRewrite) bufs = &other, count = 1;
  if (!ov) {
    const int rc = sk->next->table.lpWSPSend(sk->lower, bufs, count, sent, flags, nullptr, nullptr, thread, lpErrno);
    if (rc == 0 && sent && c == Check::kRewrite) *sent = asked;
    return rc;
  }
  Sock* raw = sk.get();
  return RunOverlapped(
      sk, ov, routine, thread, lpErrno,
      [&](WSAOVERLAPPED* mine, int* err) {
        DWORD n = 0;
        int rc = raw->next->table.lpWSPSend(raw->lower, bufs, count, &n, flags, mine, nullptr, thread, err);
        return Started(rc, *err);
      },
      nullptr, c == Check::kRewrite ? &instead : nullptr, asked);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvSendTo(SOCKET s, LPWSABUF bufs, DWORD count, LPDWORD sent, DWORD flags, const sockaddr* to, int tolen,
                    LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread,
                    LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  std::vector<char> instead;
  const Check c = FilterSend(sk.get(), to, tolen, bufs, count, &instead);
  if (c == Check::kRefuse || c == Check::kAnswer) return Denied(c, sk, bufs, count, sent, ov, routine, thread, lpErrno);
  const DWORD asked = SumLength(bufs, count);
  WSABUF other = {static_cast<ULONG>(instead.size()), instead.data()};
  if (c == Check::kRewrite) bufs = &other, count = 1;
  if (!ov) {
    const int rc = sk->next->table.lpWSPSendTo(sk->lower, bufs, count, sent, flags, to, tolen, nullptr, nullptr,
                                               thread, lpErrno);
    if (rc == 0 && sent && c == Check::kRewrite) *sent = asked;
    return rc;
  }
  Sock* raw = sk.get();
  return RunOverlapped(
      sk, ov, routine, thread, lpErrno,
      [&](WSAOVERLAPPED* mine, int* err) {
        DWORD n = 0;
        int rc =
            raw->next->table.lpWSPSendTo(raw->lower, bufs, count, &n, flags, to, tolen, mine, nullptr, thread, err);
        return Started(rc, *err);
      },
      nullptr, c == Check::kRewrite ? &instead : nullptr, asked);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvRecv(SOCKET s, LPWSABUF bufs, DWORD count, LPDWORD got, LPDWORD flags, LPWSAOVERLAPPED ov,
                  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  NoteTraffic(sk.get(), nullptr, 0);
  bool handled = false;
  const int own = OwnReceive(sk, bufs, count, got, flags, nullptr, nullptr, ov, routine, thread, lpErrno, &handled);
  if (handled) return own;
  if (!ov) {
    const int rc = sk->next->table.lpWSPRecv(sk->lower, bufs, count, got, flags, nullptr, nullptr, thread, lpErrno);
    return rc == 0 && got ? Received(sk.get(), bufs, count, got, flags, lpErrno) : rc;
  }
  Sock* raw = sk.get();
  std::unique_ptr<ReceiveTarget> target;
  if (sk->udp) {
    target.reset(new ReceiveTarget);
    target->bufs.assign(bufs, bufs + count);
  }
  return RunOverlapped(
      sk, ov, routine, thread, lpErrno,
      [&](WSAOVERLAPPED* mine, int* err) {
        DWORD n = 0;
        int rc = raw->next->table.lpWSPRecv(raw->lower, bufs, count, &n, flags, mine, nullptr, thread, err);
        return Started(rc, *err);
      },
      std::move(target));
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvRecvFrom(SOCKET s, LPWSABUF bufs, DWORD count, LPDWORD got, LPDWORD flags, sockaddr* from,
                      LPINT fromlen, LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
                      LPWSATHREADID thread, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  NoteTraffic(sk.get(), nullptr, 0);
  bool handled = false;
  const int own = OwnReceive(sk, bufs, count, got, flags, from, fromlen, ov, routine, thread, lpErrno, &handled);
  if (handled) return own;
  if (!ov) {
    const int rc = sk->next->table.lpWSPRecvFrom(sk->lower, bufs, count, got, flags, from, fromlen, nullptr, nullptr,
                                                 thread, lpErrno);
    return rc == 0 && got ? Received(sk.get(), bufs, count, got, flags, lpErrno) : rc;
  }
  Sock* raw = sk.get();
  std::unique_ptr<ReceiveTarget> target;
  if (sk->udp) {
    target.reset(new ReceiveTarget);
    target->bufs.assign(bufs, bufs + count);
    target->from = from;
    target->fromLength = fromlen;
  }
  return RunOverlapped(
      sk, ov, routine, thread, lpErrno,
      [&](WSAOVERLAPPED* mine, int* err) {
        DWORD n = 0;
        int rc = raw->next->table.lpWSPRecvFrom(raw->lower, bufs, count, &n, flags, from, fromlen, mine, nullptr,
                                                thread, err);
        return Started(rc, *err);
      },
      std::move(target));
  GUARDED_END(SOCKET_ERROR)
}

BOOL WSPAPI QvGetOverlappedResult(SOCKET s, LPWSAOVERLAPPED ov, LPDWORD bytes, BOOL wait, LPDWORD flags,
                                  LPINT lpErrno) {
  try {
    (void)s;
    if (!ov) {
      *lpErrno = WSAEFAULT;
      return FALSE;
    }
    while (static_cast<LONG>(ov->Internal) == WSS_OPERATION_IN_PROGRESS) {
      if (!wait) {
        *lpErrno = WSA_IO_INCOMPLETE;
        return FALSE;
      }
      if (!ov->hEvent || WaitForSingleObject(ov->hEvent, 100) == WAIT_FAILED) Sleep(1);
    }
    MemoryBarrier();
    if (bytes) *bytes = static_cast<DWORD>(ov->InternalHigh);
    if (flags) *flags = ov->Offset;
    if (ov->OffsetHigh != 0) {
      *lpErrno = static_cast<int>(ov->OffsetHigh);
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    *lpErrno = WSAENOBUFS;
    return FALSE;
  }
}

}  // namespace quorvane
