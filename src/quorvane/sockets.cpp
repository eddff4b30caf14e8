// The socket table: the program's handles, the next provider's sockets
// behind them, and the remote address each is connected to.
#include "quorvane/layer.h"

namespace quorvane {

Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

SockPtr Find(SOCKET s) {
  Globals& g = G();
  SockPtr p;
  AcquireSRWLockShared(&g.lock);
  auto it = g.sockets.find(s);
  if (it != g.sockets.end()) p = it->second;
  ReleaseSRWLockShared(&g.lock);
  return p;
}

SOCKET SelfOfLower(SOCKET lower) {
  Globals& g = G();
  SOCKET s = INVALID_SOCKET;
  AcquireSRWLockShared(&g.lock);
  auto it = g.byLower.find(lower);
  if (it != g.byLower.end()) s = it->second;
  ReleaseSRWLockShared(&g.lock);
  return s;
}

void ReleaseRef(Sock* sk) {
  if (InterlockedDecrement(&sk->refs) == 0) {
    int err = 0;
    if (G().upcalls.lpWPUCloseSocketHandle) G().upcalls.lpWPUCloseSocketHandle(sk->self, &err);
  }
}

Next* FindNext(DWORD chainId) {
  Globals& g = G();
  Next* n = nullptr;
  AcquireSRWLockShared(&g.nextLock);
  for (Next* x : g.nexts)
    if (x->chainId == chainId) n = x;
  if (!n && !g.nexts.empty()) n = g.nexts.front();
  ReleaseSRWLockShared(&g.nextLock);
  return n;
}

namespace {
Proto ProtoOf(int type, int protocol) {
  if (type == SOCK_STREAM || protocol == IPPROTO_TCP) return Proto::kTcp;
  if (type == SOCK_DGRAM || protocol == IPPROTO_UDP) return Proto::kUdp;
  return Proto::kRaw;
}
}  // namespace

SOCKET Adopt(Next* next, SOCKET lower, int type, int protocol, LPINT lpErrno) {
  Globals& g = G();
  SockPtr sk;
  try {
    sk = std::make_shared<Sock>();
    sk->proto = ProtoOf(type, protocol);
    sk->stream = type == SOCK_STREAM;
    if (sk->stream) sk->tcp.reset(new qv::TcpFlow);
    else if (sk->proto == Proto::kUdp) sk->udp.reset(new qv::UdpFlow);
  } catch (...) {
    sk.reset();
  }
  int err = 0;
  if (!sk || !g.upcalls.lpWPUCreateSocketHandle) {
    next->table.lpWSPCloseSocket(lower, &err);
    *lpErrno = WSAENOBUFS;
    return INVALID_SOCKET;
  }
  sk->lower = lower;
  sk->next = next;
  SOCKET self = g.upcalls.lpWPUCreateSocketHandle(next->chainId, reinterpret_cast<DWORD_PTR>(sk.get()), &err);
  if (self == INVALID_SOCKET) {
    int e2 = 0;
    next->table.lpWSPCloseSocket(lower, &e2);
    *lpErrno = err ? err : WSAENOBUFS;
    return INVALID_SOCKET;
  }
  sk->self = self;
  bool ok = true;
  AcquireSRWLockExclusive(&g.lock);
  try {
    g.sockets[self] = sk;
    g.byLower[lower] = self;
  } catch (...) {
    g.sockets.erase(self);
    ok = false;
  }
  ReleaseSRWLockExclusive(&g.lock);
  if (!ok) {
    int e2 = 0;
    next->table.lpWSPCloseSocket(lower, &e2);
    g.upcalls.lpWPUCloseSocketHandle(self, &e2);
    *lpErrno = WSAENOBUFS;
    return INVALID_SOCKET;
  }
  return self;
}

SockPtr Forget(SOCKET s) {
  Globals& g = G();
  SockPtr sk;
  AcquireSRWLockExclusive(&g.lock);
  auto it = g.sockets.find(s);
  if (it != g.sockets.end()) {
    sk = it->second;
    g.sockets.erase(it);
    auto lo = g.byLower.find(sk->lower);
    if (lo != g.byLower.end() && lo->second == s) g.byLower.erase(lo);
  }
  ReleaseSRWLockExclusive(&g.lock);
  return sk;
}

void MarkClosed(Sock* sk) {
  AcquireSRWLockExclusive(&sk->closeLock);
  sk->closed = true;
  ReleaseSRWLockExclusive(&sk->closeLock);
}

void SetRemote(Sock* sk, const sockaddr* name, int len) {
  if (!name || len <= 0) return;
  if (len > static_cast<int>(sizeof sk->remote)) len = sizeof sk->remote;
  AcquireSRWLockExclusive(&sk->lock);
  memcpy(&sk->remote, name, len);
  sk->remoteLength = len;
  ReleaseSRWLockExclusive(&sk->lock);
  InterlockedExchange(&sk->peer, 0);  // the count of time online looks again
}

int GetRemote(Sock* sk, sockaddr_storage* out) {
  AcquireSRWLockShared(&sk->lock);
  int len = sk->remoteLength;
  if (len) memcpy(out, &sk->remote, len);
  ReleaseSRWLockShared(&sk->lock);
  if (len) return len;
  int n = sizeof *out, err = 0;
  if (sk->next->table.lpWSPGetPeerName(sk->lower, reinterpret_cast<sockaddr*>(out), &n, &err) != 0) return 0;
  SetRemote(sk, reinterpret_cast<sockaddr*>(out), n);
  return n;
}

DWORD SumLength(const WSABUF* bufs, DWORD count) {
  DWORD total = 0;
  for (DWORD i = 0; bufs && i < count; ++i) total += bufs[i].len;
  return total;
}

}  // namespace quorvane
