// One operation of a program through the layer: a case's bytes sent over a
// fresh socket and the answer read back in one of the ways programs wait
// for it, and the verdict the program met. Also the awkward ends: a socket
// closed by another thread or cancelled while a receive waits, and a socket
// disconnected and connected again for the next case.
#pragma once
#include <winsock2.h>
#include <ws2spi.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "cases.h"
#include "testhost.h"

namespace soak {

enum class Style { kBlocking, kEvent, kRoutine, kPort, kEventSelect, kNonBlocking, kCount };
const char* StyleName(Style s);

// A worker thread's own waiting objects, made once.
struct ThreadKit {
  ThreadKit();
  ~ThreadKit();
  HANDLE event = nullptr;  // manual reset
  HANDLE port = nullptr;
  WSATHREADID thread = {};
  volatile LONG routineDone = 0;
  DWORD routineError = 0, routineBytes = 0;
};

struct Outcome {
  char verdict = '?';   // 'a' allowed, 'b' blocked, '?' neither
  std::string detail;   // what was seen when neither
};

// Closes sockets on a thread of its own a moment after they are handed over.
class Closer {
 public:
  Closer();
  ~Closer();
  void CloseSoon(SOCKET s, DWORD delayMs);

 private:
  HANDLE port_ = nullptr;
  HANDLE thread_ = nullptr;
};

struct OpContext {
  qvtest::Host* host;
  unsigned short port;  // the soak server's port (and where port 53 goes)
  ThreadKit* kit;
  Closer* closer;
  std::atomic<ULONGLONG>* busySince;  // set while a wait may block; 0 when none
  DWORD waitMs;                       // the longest any one wait lasts
};

// The case sent on a fresh socket of this family, read back this way.
Outcome RunCase(OpContext& ctx, const Case& c, int family, Style style, bool connected);
// A TCP connection whose receive waits while the socket is closed from the
// closer's thread (or CancelIo and a close from this one): true when the
// receive was told of its end within the wait.
bool RunAbort(OpContext& ctx, int family, Style style, bool cancel, std::string* detail);
// ConnectEx with case a, DisconnectEx for reuse, ConnectEx again with case b.
// False in *supported when the platform refuses the second connect.
void RunReuse(OpContext& ctx, const Case& a, const Case& b, int family, Outcome* first, Outcome* second,
              bool* supported);

}  // namespace soak
