// The procedure table's functions, in the files of their concern.
#pragma once
#include "quorvane/layer.h"

#define LOOKUP(s)                 \
  SockPtr sk = Find(s);           \
  if (!sk) {                      \
    *lpErrno = WSAENOTSOCK;       \
    return SOCKET_ERROR;          \
  }

#define GUARDED_BEGIN try {
#define GUARDED_END(fail)     \
  }                           \
  catch (...) {               \
    *lpErrno = WSAENOBUFS;    \
    return fail;              \
  }

namespace quorvane {

// The filter's part of a send on either kind of socket; kRewrite: *instead
// goes out in place of the program's bytes.
Check FilterSend(Sock* sk, const sockaddr* to, int toLength, const WSABUF* bufs, DWORD count,
                 std::vector<char>* instead);
// A receive answered from our own data (the block page, a DNS answer);
// *handled false when the next provider is to answer it.
int OwnReceive(const SockPtr& sk, WSABUF* bufs, DWORD count, LPDWORD got, LPDWORD flags, sockaddr* from,
               LPINT fromLength, LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
               LPWSATHREADID thread, LPINT lpErrno, bool* handled);

// procs.cpp
SOCKET WSPAPI QvSocket(int af, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP g, DWORD flags,
                       LPINT lpErrno);
int WSPAPI QvCloseSocket(SOCKET s, LPINT lpErrno);
int WSPAPI QvConnect(SOCKET s, const sockaddr* name, int namelen, LPWSABUF caller, LPWSABUF callee, LPQOS sqos,
                     LPQOS gqos, LPINT lpErrno);
int WSPAPI QvSend(SOCKET s, LPWSABUF bufs, DWORD count, LPDWORD sent, DWORD flags, LPWSAOVERLAPPED ov,
                  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread, LPINT lpErrno);
int WSPAPI QvSendTo(SOCKET s, LPWSABUF bufs, DWORD count, LPDWORD sent, DWORD flags, const sockaddr* to, int tolen,
                    LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread,
                    LPINT lpErrno);
int WSPAPI QvRecv(SOCKET s, LPWSABUF bufs, DWORD count, LPDWORD got, LPDWORD flags, LPWSAOVERLAPPED ov,
                  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread, LPINT lpErrno);
int WSPAPI QvRecvFrom(SOCKET s, LPWSABUF bufs, DWORD count, LPDWORD got, LPDWORD flags, sockaddr* from,
                      LPINT fromlen, LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
                      LPWSATHREADID thread, LPINT lpErrno);
BOOL WSPAPI QvGetOverlappedResult(SOCKET s, LPWSAOVERLAPPED ov, LPDWORD bytes, BOOL wait, LPDWORD flags,
                                  LPINT lpErrno);
// extensions.cpp
int WSPAPI QvIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength, LPDWORD returned,
                   LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine, LPWSATHREADID thread,
                   LPINT lpErrno);

}  // namespace quorvane
