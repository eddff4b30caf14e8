// The calls that pass straight on to the next provider, with our handles
// put in for its own where they appear (select's sets, posted messages),
// and the procedure table handed to ws2_32.
#include "quorvane/procs.h"

namespace quorvane {

namespace {

SOCKET WSPAPI QvAccept(SOCKET s, sockaddr* addr, LPINT addrlen, LPCONDITIONPROC condition, DWORD_PTR data,
                       LPINT lpErrno) {
  GUARDED_BEGIN
  SockPtr sk = Find(s);
  if (!sk) {
    *lpErrno = WSAENOTSOCK;
    return INVALID_SOCKET;
  }
  SOCKET lower = sk->next->table.lpWSPAccept(sk->lower, addr, addrlen, condition, data, lpErrno);
  if (lower == INVALID_SOCKET) return INVALID_SOCKET;
  return Adopt(sk->next, lower, sk->stream ? SOCK_STREAM : SOCK_DGRAM, sk->stream ? IPPROTO_TCP : 0, lpErrno);
  GUARDED_END(INVALID_SOCKET)
}

int WSPAPI QvAddressToString(LPSOCKADDR address, DWORD length, LPWSAPROTOCOL_INFOW info, LPWSTR text,
                             LPDWORD textLength, LPINT lpErrno) {
  GUARDED_BEGIN
  Next* next = FindNext(info ? info->dwCatalogEntryId : 0);
  if (!next) {
    *lpErrno = WSAEPROVIDERFAILEDINIT;
    return SOCKET_ERROR;
  }
  return next->table.lpWSPAddressToString(address, length, info, text, textLength, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvStringToAddress(LPWSTR text, INT family, LPWSAPROTOCOL_INFOW info, LPSOCKADDR address,
                             LPINT length, LPINT lpErrno) {
  GUARDED_BEGIN
  Next* next = FindNext(info ? info->dwCatalogEntryId : 0);
  if (!next) {
    *lpErrno = WSAEPROVIDERFAILEDINIT;
    return SOCKET_ERROR;
  }
  return next->table.lpWSPStringToAddress(text, family, info, address, length, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvAsyncSelect(SOCKET s, HWND hwnd, unsigned int msg, LONG events, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  // The next provider posts with its own handle; our WPUPostMessage puts ours in.
  int rc = sk->next->table.lpWSPAsyncSelect(sk->lower, hwnd, msg, events, lpErrno);
  if (rc == 0) {
    AcquireSRWLockExclusive(&sk->lock);
    sk->asyncWindow = events ? hwnd : nullptr;
    sk->asyncMessage = msg;
    sk->asyncMask = events;
    sk->selectEvent = nullptr;
    sk->selectMask = 0;
    ReleaseSRWLockExclusive(&sk->lock);
    if (HasOwnData(sk.get())) TellPage(sk.get());
  }
  return rc;
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvBind(SOCKET s, const sockaddr* name, int namelen, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  return sk->next->table.lpWSPBind(sk->lower, name, namelen, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvCancelBlockingCall(LPINT lpErrno) {
  GUARDED_BEGIN
  Next* next = AnyNext();
  if (!next) return 0;
  return next->table.lpWSPCancelBlockingCall(lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvCleanup(LPINT lpErrno) {
  GUARDED_BEGIN
  Globals& g = G();
  if (InterlockedDecrement(&g.starts) > 0) return 0;
  // The last one: every started chain is cleaned up as often as it was started.
  std::vector<Next*> all;
  AcquireSRWLockShared(&g.nextLock);
  all = g.nexts;
  ReleaseSRWLockShared(&g.nextLock);
  int rc = 0;
  for (Next* n : all) {
    while (InterlockedCompareExchange(&n->starts, 0, 0) > 0) {
      InterlockedDecrement(&n->starts);
      int err = 0;
      if (n->table.lpWSPCleanup(&err) != 0) {
        rc = SOCKET_ERROR;
        *lpErrno = err;
      }
    }
  }
  return rc;
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvDuplicateSocket(SOCKET s, DWORD pid, LPWSAPROTOCOL_INFOW info, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  int rc = sk->next->table.lpWSPDuplicateSocket(sk->lower, pid, info, lpErrno);
  if (rc == 0 && info) {
    // The other process must come back through this chain.
    DWORD reserved = info->dwProviderReserved;
    *info = sk->next->chain;
    info->dwProviderReserved = reserved;
  }
  return rc;
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS events, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  int rc = sk->next->table.lpWSPEnumNetworkEvents(sk->lower, event, events, lpErrno);
  if (rc == 0 && events && (sk->pageMode || sk->injected)) {
    // What the next provider says of its cut-off connection is not what the program sees.
    if (sk->pageMode) events->lNetworkEvents &= ~(FD_READ | FD_CLOSE);
    LONG mine = PageEvents(sk.get());
    events->lNetworkEvents |= mine;
    if (mine & FD_READ) events->iErrorCode[FD_READ_BIT] = 0;
    if (mine & FD_CLOSE) events->iErrorCode[FD_CLOSE_BIT] = 0;
  }
  return rc;
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvEventSelect(SOCKET s, WSAEVENT event, LONG events, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  int rc = sk->next->table.lpWSPEventSelect(sk->lower, event, events, lpErrno);
  if (rc == 0) {
    // One choice replaces the other, as the platform keeps them.
    AcquireSRWLockExclusive(&sk->lock);
    sk->selectEvent = events ? event : nullptr;
    sk->selectMask = events;
    sk->asyncWindow = nullptr;
    sk->asyncMask = 0;
    ReleaseSRWLockExclusive(&sk->lock);
    if (HasOwnData(sk.get())) TellPage(sk.get());
  }
  return rc;
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvGetPeerName(SOCKET s, sockaddr* name, LPINT namelen, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  return sk->next->table.lpWSPGetPeerName(sk->lower, name, namelen, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvGetSockName(SOCKET s, sockaddr* name, LPINT namelen, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  return sk->next->table.lpWSPGetSockName(sk->lower, name, namelen, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvGetSockOpt(SOCKET s, int level, int name, char* value, LPINT length, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  if (level == SOL_SOCKET && name == SO_PROTOCOL_INFOW && value && length &&
      *length >= static_cast<int>(sizeof(WSAPROTOCOL_INFOW))) {
    int rc = sk->next->table.lpWSPGetSockOpt(sk->lower, level, name, value, length, lpErrno);
    if (rc == 0) {
      // The program sees the chain it asked for, not the provider below.
      WSAPROTOCOL_INFOW* p = reinterpret_cast<WSAPROTOCOL_INFOW*>(value);
      DWORD reserved = p->dwProviderReserved;
      *p = sk->next->chain;
      p->dwProviderReserved = reserved;
    }
    return rc;
  }
  return sk->next->table.lpWSPGetSockOpt(sk->lower, level, name, value, length, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

BOOL WSPAPI QvGetQOSByName(SOCKET s, LPWSABUF name, LPQOS qos, LPINT lpErrno) {
  GUARDED_BEGIN
  SockPtr sk = Find(s);
  if (!sk) {
    *lpErrno = WSAENOTSOCK;
    return FALSE;
  }
  return sk->next->table.lpWSPGetQOSByName(sk->lower, name, qos, lpErrno);
  GUARDED_END(FALSE)
}

SOCKET WSPAPI QvJoinLeaf(SOCKET s, const sockaddr* name, int namelen, LPWSABUF caller, LPWSABUF callee, LPQOS sqos,
                         LPQOS gqos, DWORD flags, LPINT lpErrno) {
  GUARDED_BEGIN
  SockPtr sk = Find(s);
  if (!sk) {
    *lpErrno = WSAENOTSOCK;
    return INVALID_SOCKET;
  }
  if (!AllowConnect(sk.get(), name, namelen)) {
    *lpErrno = WSAECONNREFUSED;
    return INVALID_SOCKET;
  }
  SOCKET r = sk->next->table.lpWSPJoinLeaf(sk->lower, name, namelen, caller, callee, sqos, gqos, flags, lpErrno);
  if (r == INVALID_SOCKET) return INVALID_SOCKET;
  if (r == sk->lower) return s;
  return Adopt(sk->next, r, sk->stream ? SOCK_STREAM : SOCK_DGRAM, 0, lpErrno);
  GUARDED_END(INVALID_SOCKET)
}

int WSPAPI QvListen(SOCKET s, int backlog, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  return sk->next->table.lpWSPListen(sk->lower, backlog, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvRecvDisconnect(SOCKET s, LPWSABUF data, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  return sk->next->table.lpWSPRecvDisconnect(sk->lower, data, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvSendDisconnect(SOCKET s, LPWSABUF data, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  return sk->next->table.lpWSPSendDisconnect(sk->lower, data, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvSetSockOpt(SOCKET s, int level, int name, const char* value, int length, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  if (level == SOL_SOCKET && name == SO_UPDATE_ACCEPT_CONTEXT && value && length >= static_cast<int>(sizeof(SOCKET))) {
    // The value names the listening socket: the next provider knows it by its own handle.
    SOCKET listen;
    memcpy(&listen, value, sizeof listen);
    SockPtr lk = Find(listen);
    if (lk) {
      SOCKET lower = lk->lower;
      return sk->next->table.lpWSPSetSockOpt(sk->lower, level, name, reinterpret_cast<const char*>(&lower),
                                             sizeof lower, lpErrno);
    }
  }
  return sk->next->table.lpWSPSetSockOpt(sk->lower, level, name, value, length, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

int WSPAPI QvShutdown(SOCKET s, int how, LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  if (sk->pageMode) return 0;
  return sk->next->table.lpWSPShutdown(sk->lower, how, lpErrno);
  GUARDED_END(SOCKET_ERROR)
}

// fd_sets hold our handles: the next provider gets its own, and the answer is mapped back.
int WSPAPI QvSelect(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const PTIMEVAL timeout,
                    LPINT lpErrno) {
  GUARDED_BEGIN
  fd_set* sets[3] = {readfds, writefds, exceptfds};
  fd_set lower[3];
  std::vector<std::pair<SOCKET, SOCKET>> pairs;  // (ours, lower)
  Next* next = nullptr;
  SOCKET pageReady[FD_SETSIZE];
  u_int pages = 0;
  for (int i = 0; i < 3; ++i) {
    FD_ZERO(&lower[i]);
    if (!sets[i]) continue;
    for (u_int k = 0; k < sets[i]->fd_count && k < FD_SETSIZE; ++k) {
      SOCKET s = sets[i]->fd_array[k];
      SockPtr sk = Find(s);
      if (!sk) {
        *lpErrno = WSAENOTSOCK;
        return SOCKET_ERROR;
      }
      if (!next) next = sk->next;
      if (i == 0 && HasOwnData(sk.get()) && pages < FD_SETSIZE) pageReady[pages++] = s;
      lower[i].fd_array[lower[i].fd_count++] = sk->lower;
      pairs.emplace_back(s, sk->lower);
    }
  }
  if (!next) next = AnyNext();
  if (!next) {
    *lpErrno = WSAEINVAL;
    return SOCKET_ERROR;
  }
  timeval zero = {0, 0};
  int rc = next->table.lpWSPSelect(nfds, sets[0] ? &lower[0] : nullptr, sets[1] ? &lower[1] : nullptr,
                                   sets[2] ? &lower[2] : nullptr, pages ? &zero : timeout, lpErrno);
  if (rc == SOCKET_ERROR) return rc;
  int total = 0;
  for (int i = 0; i < 3; ++i) {
    if (!sets[i]) continue;
    fd_set answer;
    FD_ZERO(&answer);
    for (u_int k = 0; k < lower[i].fd_count; ++k) {
      for (const auto& p : pairs) {
        if (p.second == lower[i].fd_array[k]) {
          bool dup = false;
          for (u_int j = 0; j < answer.fd_count; ++j) dup = dup || answer.fd_array[j] == p.first;
          if (!dup && answer.fd_count < FD_SETSIZE) answer.fd_array[answer.fd_count++] = p.first;
          break;
        }
      }
    }
    if (i == 0) {
      for (u_int k = 0; k < pages; ++k) {
        bool dup = false;
        for (u_int j = 0; j < answer.fd_count; ++j) dup = dup || answer.fd_array[j] == pageReady[k];
        if (!dup && answer.fd_count < FD_SETSIZE) answer.fd_array[answer.fd_count++] = pageReady[k];
      }
    }
    total += answer.fd_count;
    *sets[i] = answer;
  }
  return total;
  GUARDED_END(SOCKET_ERROR)
}

}  // namespace

// The next provider's posted messages name its own socket; the program knows ours.
BOOL WSPAPI QvPostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  SOCKET self = SelfOfLower(static_cast<SOCKET>(wparam));
  if (self != INVALID_SOCKET) {
    wparam = static_cast<WPARAM>(self);
    // A connection that answers the block page tells of its reading and end itself.
    const LONG event = WSAGETSELECTEVENT(lparam);
    if ((event == FD_READ || event == FD_CLOSE)) {
      SockPtr sk = Find(self);
      if (sk && sk->pageMode) return TRUE;
    }
  }
  LPWPUPOSTMESSAGE post = G().upcalls.lpWPUPostMessage;
  return post ? post(hwnd, msg, wparam, lparam) : FALSE;
}

void FillTable(WSPPROC_TABLE* t) {
  t->lpWSPAccept = QvAccept;
  t->lpWSPAddressToString = QvAddressToString;
  t->lpWSPAsyncSelect = QvAsyncSelect;
  t->lpWSPBind = QvBind;
  t->lpWSPCancelBlockingCall = QvCancelBlockingCall;
  t->lpWSPCleanup = QvCleanup;
  t->lpWSPCloseSocket = QvCloseSocket;
  t->lpWSPConnect = QvConnect;
  t->lpWSPDuplicateSocket = QvDuplicateSocket;
  t->lpWSPEnumNetworkEvents = QvEnumNetworkEvents;
  t->lpWSPEventSelect = QvEventSelect;
  t->lpWSPGetOverlappedResult = QvGetOverlappedResult;
  t->lpWSPGetPeerName = QvGetPeerName;
  t->lpWSPGetSockName = QvGetSockName;
  t->lpWSPGetSockOpt = QvGetSockOpt;
  t->lpWSPGetQOSByName = QvGetQOSByName;
  t->lpWSPIoctl = QvIoctl;
  t->lpWSPJoinLeaf = QvJoinLeaf;
  t->lpWSPListen = QvListen;
  t->lpWSPRecv = QvRecv;
  t->lpWSPRecvDisconnect = QvRecvDisconnect;
  t->lpWSPRecvFrom = QvRecvFrom;
  t->lpWSPSelect = QvSelect;
  t->lpWSPSend = QvSend;
  t->lpWSPSendDisconnect = QvSendDisconnect;
  t->lpWSPSendTo = QvSendTo;
  t->lpWSPSetSockOpt = QvSetSockOpt;
  t->lpWSPShutdown = QvShutdown;
  t->lpWSPSocket = QvSocket;
  t->lpWSPStringToAddress = QvStringToAddress;
}


}  // namespace quorvane
