// What the files of the layered provider share: the started chains, the
// program's sockets and our overlapped operations. The chains clear
// XP1_IFS_HANDLES, so the sockets the programs see are our own handles
// (made by the WPUCreateSocketHandle upcall) and every call comes here
// first; it goes on to the next provider of the chain on that provider's
// own socket.
//
// Rules kept everywhere: nothing throws out of a provider function, no lock
// is held while the next provider runs, and a failure of our own lets the
// traffic pass.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2spi.h>
#include <mswsock.h>
#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filter/tcpflow.h"
#include "filter/udpflow.h"
#include "quorvane/policy.h"
#include "quorvane/testhooks.h"

namespace quorvane {

// One started chain: the next provider and what we learnt of it.
struct Next {
  DWORD chainId = 0;
  WSAPROTOCOL_INFOW chain = {};
  WSPPROC_TABLE table = {};
  LONG starts = 0;
  // The next provider's extension functions, looked up on first use.
  void* volatile connectEx = nullptr;
  void* volatile acceptEx = nullptr;
  void* volatile disconnectEx = nullptr;
  void* volatile transmitFile = nullptr;
  void* volatile recvMsg = nullptr;
  void* volatile sendMsg = nullptr;
};

struct Op;

// A datagram of ours that the program is to receive: the answer to a lookup
// that was not let out, from the server it was sent to.
struct Injected {
  std::string bytes;
  sockaddr_storage from = {};
  int fromLength = 0;
};

struct Sock {
  SOCKET self = INVALID_SOCKET;   // the program's handle
  SOCKET lower = INVALID_SOCKET;  // the next provider's
  Next* next = nullptr;
  Proto proto = Proto::kTcp;
  bool stream = false;
  volatile LONG refs = 1;      // the open handle plus each outstanding operation
  volatile LONG settled = 0;   // its flow needs nothing more: sends pass unseen
  volatile LONG refused = 0;   // blocked: every further send fails
  volatile LONG port = 0;      // 0 untried, 1 on our completion port, 2 refused, 3 being tried
  volatile LONG pageMode = 0;  // receives read our answer (block page, DNS answer), then the end
  volatile LONG injected = 0;  // datagrams of ours wait to be received
  volatile LONG awaiting = 0;  // lookups went out rewritten: answers to turn back
  volatile LONG peer = 0;      // 0 not known yet, 1 this computer, 2 another, 3 none (usage.h)

  // Shared while a call hands the next provider's handle an operation to
  // start, exclusive while the socket is marked closed.
  SRWLOCK closeLock = SRWLOCK_INIT;
  bool closed = false;

  SRWLOCK flowLock = SRWLOCK_INIT;  // guards the flows
  std::unique_ptr<qv::TcpFlow> tcp;
  std::unique_ptr<qv::UdpFlow> udp;

  SRWLOCK lock = SRWLOCK_INIT;  // guards what follows
  sockaddr_storage remote = {};
  int remoteLength = 0;
  std::string page;
  size_t pageOffset = 0;
  std::deque<Injected> datagrams;
  // Overlapped receives of a datagram socket pending at the next provider:
  // one of them may be cancelled there and given a datagram of ours.
  std::vector<Op*> receives;
  // What the program asked to be told of (WSPEventSelect, WSPAsyncSelect):
  // the next provider never sees our answers, so we tell of them ourselves.
  WSAEVENT selectEvent = nullptr;
  LONG selectMask = 0;
  bool selectCloseTold = false;
  HWND asyncWindow = nullptr;
  UINT asyncMessage = 0;
  LONG asyncMask = 0;
  bool asyncCloseTold = false;
};
typedef std::shared_ptr<Sock> SockPtr;

// Holds off the close of sk while the next provider's handle is used.
class LowerUse {
 public:
  explicit LowerUse(Sock* sk) : sk_(sk) { AcquireSRWLockShared(&sk_->closeLock); }
  ~LowerUse() { ReleaseSRWLockShared(&sk_->closeLock); }
  bool closed() const { return sk_->closed; }
  LowerUse(const LowerUse&) = delete;
  LowerUse& operator=(const LowerUse&) = delete;

 private:
  Sock* sk_;
};

// Where an overlapped receive of the program puts what it gets: kept, for
// a datagram of ours may answer it in place of the next provider.
struct ReceiveTarget {
  std::vector<WSABUF> bufs;  // the program's array may be gone once the call returns
  sockaddr* from = nullptr;
  LPINT fromLength = nullptr;
  LPWSAMSG msg = nullptr;
};

// An overlapped operation of ours, on behalf of the program's one.
struct Op {
  WSAOVERLAPPED ov;  // handed to the next provider
  SockPtr sock;
  LPWSAOVERLAPPED app = nullptr;
  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
  WSATHREADID thread = {};
  HANDLE wait = nullptr;
  volatile LONG holds = 1;  // 2 while a thread-pool wait may still run
  bool viaPort = false;
  std::unique_ptr<ReceiveTarget> target;  // a datagram socket's receive
  std::unique_ptr<Injected> answer;       // given to it when its cancel lands
  std::vector<char> sent;  // a send of other bytes than the program's: kept until it ends
  DWORD reportBytes = 0;   // ... and the program's count, told in place of the bytes sent
};

// Process-wide state. Never freed: late completions may still arrive while
// the process ends.
struct Globals {
  SRWLOCK lock = SRWLOCK_INIT;  // guards the maps and the op set
  std::unordered_map<SOCKET, SockPtr> sockets;
  std::unordered_map<SOCKET, SOCKET> byLower;
  std::unordered_set<Op*> ops;
  SRWLOCK nextLock = SRWLOCK_INIT;
  std::vector<Next*> nexts;
  WSPUPCALLTABLE upcalls = {};
  WSPUPCALLTABLE lowerUpcalls = {};
  LPWPUCOMPLETEOVERLAPPEDREQUEST complete = nullptr;
  QuorvaneHooks hooks = {};
  bool hooked = false;
  volatile LONG starts = 0;
  HANDLE port = nullptr;
  volatile LONG portState = 0;  // 0 none, 1 being made, 2 ready, 3 failed
  volatile LONG liveOps = 0;
};
Globals& G();

// ---- the socket table (sockets.cpp) ----
SockPtr Find(SOCKET s);
SOCKET SelfOfLower(SOCKET lower);
void ReleaseRef(Sock* sk);
Next* FindNext(DWORD chainId);
inline Next* AnyNext() { return FindNext(0); }
// Registers a socket of the next provider under a handle of our own.
SOCKET Adopt(Next* next, SOCKET lower, int type, int protocol, LPINT lpErrno);
// Takes s out of the table; null when it is not ours.
SockPtr Forget(SOCKET s);
// Marks a forgotten socket closed, once no call is starting an operation on it.
void MarkClosed(Sock* sk);
// A socket reused after a disconnect: a new connection, with nothing of the old one's.
void ResetFlow(Sock* sk);
void SetRemote(Sock* sk, const sockaddr* name, int len);
// The connection's remote address; asks the next provider when we did not see the connect.
int GetRemote(Sock* sk, sockaddr_storage* out);
DWORD SumLength(const WSABUF* bufs, DWORD count);

// ---- what the filter says of a socket's traffic (checks.cpp) ----
enum class Check { kPass, kRefuse, kAnswer, kRewrite };
// A connect or ConnectEx: judged on the address.
bool AllowConnect(Sock* sk, const sockaddr* name, int len);
// A send on a stream socket: its flow decides; a block is applied here
// (the connection cut off, our answer put in place).
Check CheckStreamSend(Sock* sk, const WSABUF* bufs, DWORD count);
// A datagram to `to` (null: the connected address); kAnswer: not sent, and
// the answer waits to be received; kRewrite: *instead is to go out in its place.
Check CheckDatagram(Sock* sk, const sockaddr* to, int toLength, const WSABUF* bufs, DWORD count,
                    std::vector<char>* instead);
// A datagram received on a socket that awaits answers to rewritten lookups:
// such an answer is turned back in the buffers (*bytes its length then;
// *error WSAEMSGSIZE with MSG_PARTIAL in *flags when it does not fit).
void TurnBackAnswer(Sock* sk, WSABUF* bufs, DWORD count, DWORD* bytes, DWORD* flags, int* error);

// ---- answers of ours that the program receives (injected.cpp) ----
// A stream's answer: the program reads it, then the end of the stream.
void AnswerStream(Sock* sk, std::string bytes);
// Copies the rest of the stream answer into the buffers; 0 bytes once it is
// all read. A peek leaves it to be read again.
DWORD ReadPage(Sock* sk, WSABUF* bufs, DWORD count, LPDWORD flags);
// Tells a program that waits for network events of what is ours to read.
void TellPage(Sock* sk);
// Our part of WSPEnumNetworkEvents.
LONG PageEvents(Sock* sk);
// A datagram of ours for the program, from `from`.
void InjectDatagram(Sock* sk, std::string bytes, const sockaddr* from, int fromLength);
// Moves the next datagram of ours into the buffers: true when there was one.
// *got: its length (or what fitted), *flags MSG_PARTIAL when cut; a peek leaves it.
bool TakeDatagram(Sock* sk, WSABUF* bufs, DWORD count, sockaddr* from, LPINT fromLength, DWORD* got,
                  LPDWORD flags, int* error);
// Whether something of ours waits to be read (select).
bool HasOwnData(Sock* sk);

// ---- overlapped completion (overlapped.cpp; RunOverlapped in overlapped.h) ----
Op* NewOp(const SockPtr& sk, LPWSAOVERLAPPED app, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
          LPWSATHREADID thread);
void FreeOp(Op* op);
bool TakeOp(Op* op);
void DropOp(Op* op);
void Finish(Op* op, DWORD error, DWORD bytes, DWORD flags);
void CompleteFromLower(Op* op, bool portOk);
bool BindToPort(Sock* sk);
// A finished operation of our own told the usual way.
int CompleteNow(const SockPtr& sk, LPWSAOVERLAPPED app, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
                LPWSATHREADID thread, DWORD bytes, LPINT lpErrno, DWORD error = 0, DWORD flags = 0);
// Fills a receive's target with a datagram of ours; answers the bytes given.
DWORD FillTarget(ReceiveTarget* t, const Injected& d, DWORD* flags, int* error);

// ---- the procedure table (procs.cpp, extensions.cpp, passthrough.cpp) ----
void FillTable(WSPPROC_TABLE* t);
BOOL WSPAPI QvPostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace quorvane
