// The extension functions a program asks for through WSAIoctl (ConnectEx,
// AcceptEx, WSARecvMsg, ...): ours in front of the next provider's, so that
// their traffic is filtered as the plain calls' is.
#include "quorvane/overlapped.h"
#include "quorvane/usage.h"
#include "quorvane/procs.h"

namespace quorvane {

namespace {

// The ids of the six extensions replaced by ours: compared in QvIoctl and passed to the next
// provider to fetch its own function.
const GUID kConnectExGuid = WSAID_CONNECTEX;
const GUID kAcceptExGuid = WSAID_ACCEPTEX;
const GUID kDisconnectExGuid = WSAID_DISCONNECTEX;
const GUID kTransmitFileGuid = WSAID_TRANSMITFILE;
const GUID kRecvMsgGuid = WSAID_WSARECVMSG;
const GUID kSendMsgGuid = WSAID_WSASENDMSG;

// The slot lives in the next provider's shared Next, so the lower function is asked for once
// through any of its sockets and then reused. A failed ask leaves the slot null, and the next call
// asks again. Two first callers may both ask, each storing its answer atomically.
template <class Fn>
Fn LowerExtension(Sock* sk, void* volatile* slot, const GUID& id) {
  void* p = *slot;
  if (!p) {
    GUID guid = id;
    DWORD got = 0;
    int err = 0;
    if (sk->next->table.lpWSPIoctl(sk->lower, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, &p,
                                   sizeof p, &got, nullptr, nullptr, nullptr, &err) != 0)
      p = nullptr;
    if (p) InterlockedExchangePointer(const_cast<void**>(slot), p);
  }
  return reinterpret_cast<Fn>(p);
}

// The program's socket and the next provider's own function of the
// extension; null, with the program's error set, when either is missing.
template <class Fn>
Fn FindLower(SOCKET s, void* volatile Next::*slot, const GUID& id, SockPtr* sk) {
  *sk = Find(s);
  if (!*sk) {
    WSASetLastError(WSAENOTSOCK);
    return nullptr;
  }
  // slot is a member of Next, so the cache is reached through this socket's next provider.
  Fn fn = LowerExtension<Fn>(sk->get(), &((*sk).get()->next->*slot), id);
  if (!fn) WSASetLastError(WSAEOPNOTSUPP);
  return fn;
}

// The thread a completion routine runs on, for the calls that do not name it.
bool CurrentThread(LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, WSATHREADID* thread) {
  // No completion routine needs no thread. With one, the upcall must exist and succeed, or the
  // caller reports WSAEOPNOTSUPP.
  if (!routine) return true;
  int e = 0;
  return G().upcalls.lpWPUOpenCurrentThread && G().upcalls.lpWPUOpenCurrentThread(thread, &e) == 0;
}

// The connect is judged first, and the data sent with it is judged as the first send. Either
// refusal fails the call before the lower provider is reached. ConnectEx needs an OVERLAPPED, so a
// missing one is WSAEINVAL. Otherwise the lower call runs through RunOverlapped, and FALSE is
// returned with the error it left.
BOOL PASCAL QvConnectEx(SOCKET s, const sockaddr* name, int namelen, PVOID data, DWORD dataLength,
                        LPDWORD sent, LPOVERLAPPED ov) {
  (void)sent;
  try {
    SockPtr sk;
    LPFN_CONNECTEX fn = FindLower<LPFN_CONNECTEX>(s, &Next::connectEx, kConnectExGuid, &sk);
    if (!fn) return FALSE;
    if (!ov) {
      WSASetLastError(WSAEINVAL);
      return FALSE;
    }
    if (!AllowConnect(sk.get(), name, namelen)) {
      WSASetLastError(WSAECONNREFUSED);
      return FALSE;
    }
    if (data && dataLength) {
      WSABUF b = {dataLength, static_cast<char*>(data)};
      if (CheckStreamSend(sk.get(), &b, 1) != Check::kPass) {
        WSASetLastError(WSAEACCES);
        return FALSE;
      }
    }
    int err = 0;
    Sock* raw = sk.get();
    RunOverlapped(sk, ov, nullptr, nullptr, &err, [&](WSAOVERLAPPED* mine, int* e) {
      DWORD n = 0;
      if (fn(raw->lower, name, namelen, data, dataLength, &n, mine)) return true;
      *e = WSAGetLastError();
      return *e == WSA_IO_PENDING;
    });
    WSASetLastError(err);
    return FALSE;
  } catch (...) {
    WSASetLastError(WSAENOBUFS);
    return FALSE;
  }
}

// Both sockets must be ours, since the lower call gets the accepting socket's lower handle; the
// listening socket's provider supplies the function. Nothing is judged here; the accepted
// connection is judged by its own sends. A missing function is WSAEOPNOTSUPP, a missing OVERLAPPED
// WSAEINVAL.
BOOL PASCAL QvAcceptEx(SOCKET listen, SOCKET accept, PVOID buffer, DWORD dataLength, DWORD localLength,
                       DWORD remoteLength, LPDWORD got, LPOVERLAPPED ov) {
  (void)got;
  try {
    SockPtr sk = Find(listen), ak = Find(accept);
    if (!sk || !ak) {
      WSASetLastError(WSAENOTSOCK);
      return FALSE;
    }
    LPFN_ACCEPTEX fn = LowerExtension<LPFN_ACCEPTEX>(sk.get(), &sk->next->acceptEx, kAcceptExGuid);
    if (!fn || !ov) {
      WSASetLastError(fn ? WSAEINVAL : WSAEOPNOTSUPP);
      return FALSE;
    }
    int err = 0;
    Sock* raw = sk.get();
    SOCKET lowerAccept = ak->lower;
    RunOverlapped(sk, ov, nullptr, nullptr, &err, [&](WSAOVERLAPPED* mine, int* e) {
      DWORD n = 0;
      if (fn(raw->lower, lowerAccept, buffer, dataLength, localLength, remoteLength, &n, mine)) return true;
      *e = WSAGetLastError();
      return *e == WSA_IO_PENDING;
    });
    WSASetLastError(err);
    return FALSE;
  } catch (...) {
    WSASetLastError(WSAENOBUFS);
    return FALSE;
  }
}

// With TF_REUSE_SOCKET the socket may carry a new connection afterwards, so its flow is reset to
// judge that one afresh. Without an OVERLAPPED the call is direct, and the reset follows only a
// success.
BOOL PASCAL QvDisconnectEx(SOCKET s, LPOVERLAPPED ov, DWORD flags, DWORD reserved) {
  try {
    SockPtr sk;
    LPFN_DISCONNECTEX fn = FindLower<LPFN_DISCONNECTEX>(s, &Next::disconnectEx, kDisconnectExGuid, &sk);
    if (!fn) return FALSE;
    const bool reuse = (flags & TF_REUSE_SOCKET) != 0;
    if (!ov) {
      const BOOL ok = fn(sk->lower, nullptr, flags, reserved);
      if (ok && reuse) ResetFlow(sk.get());
      return ok;
    }
    int err = 0;
    Sock* raw = sk.get();
    RunOverlapped(sk, ov, nullptr, nullptr, &err, [&](WSAOVERLAPPED* mine, int* e) {
      if (fn(raw->lower, mine, flags, reserved)) return true;
      *e = WSAGetLastError();
      return *e == WSA_IO_PENDING;
    });
    // The program sends nothing more on the old connection once it asked for the disconnect.
    if (err == WSA_IO_PENDING && reuse) ResetFlow(raw);
    WSASetLastError(err);
    return FALSE;
  } catch (...) {
    WSASetLastError(WSAENOBUFS);
    return FALSE;
  }
}

// Only the head buffer is judged. If that send or an earlier one refused the socket, the call
// fails with WSAEACCES. Otherwise the socket is marked settled, so no later send on it is
// examined, since the file's bytes are not read.
BOOL PASCAL QvTransmitFile(SOCKET s, HANDLE file, DWORD total, DWORD perSend, LPOVERLAPPED ov,
                           LPTRANSMIT_FILE_BUFFERS buffers, DWORD flags) {
  try {
    SockPtr sk;
    LPFN_TRANSMITFILE fn = FindLower<LPFN_TRANSMITFILE>(s, &Next::transmitFile, kTransmitFileGuid, &sk);
    if (!fn) return FALSE;
    // The head buffer is a send like any other; the file after it is no
    // request or hello we could read.
    if (buffers && buffers->Head && buffers->HeadLength) {
      WSABUF head = {buffers->HeadLength, static_cast<char*>(buffers->Head)};
      if (CheckStreamSend(sk.get(), &head, 1) != Check::kPass) {
        WSASetLastError(WSAEACCES);
        return FALSE;
      }
    }
    if (sk->refused) {
      WSASetLastError(WSAEACCES);
      return FALSE;
    }
    InterlockedExchange(&sk->settled, 1);
    // As in QvDisconnectEx, reuse resets the flow after a direct success or once the operation is
    // pending.
    const bool reuse = (flags & TF_REUSE_SOCKET) != 0;
    if (!ov) {
      const BOOL ok = fn(sk->lower, file, total, perSend, nullptr, buffers, flags);
      if (ok && reuse) ResetFlow(sk.get());
      return ok;
    }
    int err = 0;
    Sock* raw = sk.get();
    RunOverlapped(sk, ov, nullptr, nullptr, &err, [&](WSAOVERLAPPED* mine, int* e) {
      mine->Offset = ov->Offset;  // the file position travels in the OVERLAPPED
      mine->OffsetHigh = ov->OffsetHigh;
      if (fn(raw->lower, file, total, perSend, mine, buffers, flags)) return true;
      *e = WSAGetLastError();
      return *e == WSA_IO_PENDING;
    });
    if (err == WSA_IO_PENDING && reuse) ResetFlow(raw);
    WSASetLastError(err);
    return FALSE;
  } catch (...) {
    WSASetLastError(WSAENOBUFS);
    return FALSE;
  }
}

// Traffic is noted and the completion thread captured before any data is given. On a datagram
// socket holding a datagram of ours, that datagram comes first, with flags and address set as the
// lower provider would and no control data. With an OVERLAPPED it completes at once, and the call
// reports WSA_IO_PENDING, as a started operation does.
INT PASCAL QvRecvMsg(SOCKET s, LPWSAMSG msg, LPDWORD got, LPWSAOVERLAPPED ov,
                     LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  try {
    SockPtr sk;
    LPFN_WSARECVMSG fn = FindLower<LPFN_WSARECVMSG>(s, &Next::recvMsg, kRecvMsgGuid, &sk);
    if (!fn) return SOCKET_ERROR;
    NoteTraffic(sk.get(), nullptr, 0);
    WSATHREADID thread = {};
    if (ov && !CurrentThread(routine, &thread)) {
      WSASetLastError(WSAEOPNOTSUPP);
      return SOCKET_ERROR;
    }
    if (msg && sk->injected && !sk->stream) {
      // A datagram of ours, given the way the next provider would give it.
      DWORD n = 0, flags = msg->dwFlags;
      int error = 0;
      int len = msg->namelen;
      if (TakeDatagram(sk.get(), msg->lpBuffers, msg->dwBufferCount, msg->name, msg->name ? &len : nullptr, &n,
                       &flags, &error)) {
        if (msg->name) msg->namelen = len;
        msg->Control.len = 0;
        msg->dwFlags = flags;
        int errno2 = 0;
        if (ov) {
          CompleteNow(sk, ov, routine, &thread, n, &errno2, static_cast<DWORD>(error), flags);
          WSASetLastError(WSA_IO_PENDING);
          return SOCKET_ERROR;
        }
        if (got) *got = n;
        if (error) {
          WSASetLastError(error);
          return SOCKET_ERROR;
        }
        return 0;
      }
    }
    // A direct receive on a socket awaiting a reply goes through TurnBackAnswer, which may replace
    // the received bytes and set an error the call then reports.
    if (!ov) {
      const int rc = fn(sk->lower, msg, got, nullptr, nullptr);
      if (rc == 0 && msg && got && sk->awaiting) {
        int error = 0;
        DWORD flags = msg->dwFlags;
        TurnBackAnswer(sk.get(), msg->lpBuffers, msg->dwBufferCount, got, &flags, &error);
        msg->dwFlags = flags;
        if (error) {
          WSASetLastError(error);
          return SOCKET_ERROR;
        }
      }
      return rc;
    }
    // For UDP sockets the program's message travels with the operation as a ReceiveTarget. The
    // routine is handed to RunOverlapped, not to the lower call.
    std::unique_ptr<ReceiveTarget> target;
    if (sk->udp && msg) {
      target.reset(new ReceiveTarget);
      target->msg = msg;
    }
    int err = 0;
    Sock* raw = sk.get();
    RunOverlapped(
        sk, ov, routine, &thread, &err,
        [&](WSAOVERLAPPED* mine, int* e) {
          DWORD n = 0;
          if (fn(raw->lower, msg, &n, mine, nullptr) == 0) return true;
          *e = WSAGetLastError();
          return *e == WSA_IO_PENDING;
        },
        std::move(target));
    WSASetLastError(err);
    return SOCKET_ERROR;
  } catch (...) {
    WSASetLastError(WSAENOBUFS);
    return SOCKET_ERROR;
  }
}

// The program's buffers are judged as one send. kRefuse fails with WSAEACCES. kAnswer sends
// nothing and reports the program's whole length as sent, completing at once when overlapped.
INT WSAAPI QvSendMsg(SOCKET s, LPWSAMSG msg, DWORD flags, LPDWORD sent, LPWSAOVERLAPPED ov,
                     LPWSAOVERLAPPED_COMPLETION_ROUTINE routine) {
  try {
    SockPtr sk;
    LPFN_WSASENDMSG fn = FindLower<LPFN_WSASENDMSG>(s, &Next::sendMsg, kSendMsgGuid, &sk);
    if (!fn) return SOCKET_ERROR;
    WSATHREADID thread = {};
    if (ov && !CurrentThread(routine, &thread)) {
      WSASetLastError(WSAEOPNOTSUPP);
      return SOCKET_ERROR;
    }
    std::vector<char> instead;
    LPWSAMSG changed = nullptr;
    if (msg) {
      const Check c = FilterSend(sk.get(), msg->name, msg->name ? msg->namelen : 0, msg->lpBuffers,
                                 msg->dwBufferCount, &instead);
      // Example: a rewrite to 40 bytes gives one block of sizeof(WSAMSG) + sizeof(WSABUF) + 40. It
      // holds a copy of the program's message, whose one buffer points at the 40 bytes behind it.
      if (c == Check::kRewrite) {
        // The same message with our bytes, the program's own left as it was.
        // Message, buffer and bytes in one block, kept by the operation.
        std::vector<char> block(sizeof(WSAMSG) + sizeof(WSABUF) + instead.size());
        changed = reinterpret_cast<LPWSAMSG>(block.data());
        WSABUF* other = reinterpret_cast<WSABUF*>(block.data() + sizeof(WSAMSG));
        char* bytes = block.data() + sizeof(WSAMSG) + sizeof(WSABUF);
        memcpy(bytes, instead.data(), instead.size());
        *changed = *msg;
        *other = {static_cast<ULONG>(instead.size()), bytes};
        changed->lpBuffers = other;
        changed->dwBufferCount = 1;
        // swap hands the block to instead without moving its bytes, so changed and its buffer
        // pointer stay valid while instead lives.
        instead.swap(block);
      }
      if (c == Check::kRefuse) {
        WSASetLastError(WSAEACCES);
        return SOCKET_ERROR;
      }
      if (c == Check::kAnswer) {
        // Not sent; the program receives our answer instead.
        const DWORD n = SumLength(msg->lpBuffers, msg->dwBufferCount);
        if (ov) {
          int e = 0;
          CompleteNow(sk, ov, routine, &thread, n, &e);
          WSASetLastError(WSA_IO_PENDING);
          return SOCKET_ERROR;
        }
        if (sent) *sent = n;
        return 0;
      }
    }
    // A rewritten send reports the program's own length: with 100 bytes asked and 40 sent, the
    // call reports 100.
    const bool rewritten = changed != nullptr;
    const DWORD asked = rewritten ? SumLength(msg->lpBuffers, msg->dwBufferCount) : 0;
    LPWSAMSG out = rewritten ? changed : msg;
    if (!ov) {
      const int rc = fn(sk->lower, out, flags, sent, nullptr, nullptr);
      if (rc == 0 && sent && rewritten) *sent = asked;
      return rc;
    }
    int err = 0;
    Sock* raw = sk.get();
    // The lower call may read the message until it ends: ours lives in the operation.
    RunOverlapped(
        sk, ov, routine, &thread, &err,
        [&](WSAOVERLAPPED* mine, int* e) {
          DWORD n = 0;
          if (fn(raw->lower, out, flags, &n, mine, nullptr) == 0) return true;
          *e = WSAGetLastError();
          return *e == WSA_IO_PENDING;
        },
        nullptr, rewritten ? &instead : nullptr, asked);
    WSASetLastError(err);
    return SOCKET_ERROR;
  } catch (...) {
    WSASetLastError(WSAENOBUFS);
    return SOCKET_ERROR;
  }
}

}  // namespace

// Six extensions get our functions in front of the next provider's. The socket's base and provider
// handles are answered with the program's own handle. Every other code goes to the next provider,
// directly or, with an OVERLAPPED, through RunOverlapped.
int WSPAPI QvIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength, LPDWORD returned,
                   LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread,
                   LPINT lpErrno) {
  GUARDED_BEGIN
  LOOKUP(s)
  if (code == SIO_GET_EXTENSION_FUNCTION_POINTER) {
    // The GUID is read from in, and one function pointer is written to out; anything shorter is
    // WSAEFAULT.
    if (!in || inLength < sizeof(GUID) || !out || outLength < sizeof(void*)) {
      *lpErrno = WSAEFAULT;
      return SOCKET_ERROR;
    }
    GUID id;
    memcpy(&id, in, sizeof id);
    void* mine = nullptr;
    void* volatile* slot = nullptr;
    if (IsEqualGUID(id, kConnectExGuid)) {
      mine = reinterpret_cast<void*>(&QvConnectEx), slot = &sk->next->connectEx;
    } else if (IsEqualGUID(id, kAcceptExGuid)) {
      mine = reinterpret_cast<void*>(&QvAcceptEx), slot = &sk->next->acceptEx;
    } else if (IsEqualGUID(id, kDisconnectExGuid)) {
      mine = reinterpret_cast<void*>(&QvDisconnectEx), slot = &sk->next->disconnectEx;
    } else if (IsEqualGUID(id, kTransmitFileGuid)) {
      mine = reinterpret_cast<void*>(&QvTransmitFile), slot = &sk->next->transmitFile;
    } else if (IsEqualGUID(id, kRecvMsgGuid)) {
      mine = reinterpret_cast<void*>(&QvRecvMsg), slot = &sk->next->recvMsg;
    } else if (IsEqualGUID(id, kSendMsgGuid)) {
      mine = reinterpret_cast<void*>(&QvSendMsg), slot = &sk->next->sendMsg;
    }
    // Ours is given only when the next provider has the function too; that lookup also fills the
    // slot the wrapper will use. Otherwise the call fails with WSAEINVAL.
    if (mine) {
      if (!LowerExtension<void*>(sk.get(), slot, id)) {
        *lpErrno = WSAEINVAL;
        return SOCKET_ERROR;
      }
      memcpy(out, &mine, sizeof mine);
      if (returned) *returned = sizeof mine;
      return 0;
    }
    // Functions that take no socket (GetAcceptExSockaddrs) are the next
    // provider's own; others that we do not know would get our handle and
    // fail cleanly there.
    return sk->next->table.lpWSPIoctl(sk->lower, code, in, inLength, out, outLength, returned, nullptr, nullptr,
                                      thread, lpErrno);
  }
  if (code == SIO_BASE_HANDLE || code == SIO_BSP_HANDLE || code == SIO_BSP_HANDLE_SELECT ||
      code == SIO_BSP_HANDLE_POLL) {
    // The program must keep using our handle, or its traffic would bypass the filter.
    if (!out || outLength < sizeof(SOCKET)) {
      *lpErrno = WSAEFAULT;
      return SOCKET_ERROR;
    }
    // The answer is s itself, the handle the program already holds.
    memcpy(out, &s, sizeof s);
    if (returned) *returned = sizeof s;
    return 0;
  }
  // Direct ioctls pass straight down with the program's returned count.
  if (!ov)
    return sk->next->table.lpWSPIoctl(sk->lower, code, in, inLength, out, outLength, returned, nullptr, nullptr,
                                      thread, lpErrno);
  Sock* raw = sk.get();
  // An overlapped ioctl gives the program's routine and thread to RunOverlapped; the lower call
  // gets our OVERLAPPED and no routine.
  return RunOverlapped(sk, ov, routine, thread, lpErrno, [&](WSAOVERLAPPED* mine, int* err) {
    DWORD n = 0;
    int rc = raw->next->table.lpWSPIoctl(raw->lower, code, in, inLength, out, outLength, &n, mine, nullptr, thread,
                                         err);
    return Started(rc, *err);
  });
  GUARDED_END(SOCKET_ERROR)
}

}  // namespace quorvane
