// The test host plays ws2_32's part for Quorvane.dll: it hands the library
// the records of a chain [layered, base] and the upcall table, and the
// library runs over the test base provider (TestBase.dll, real sockets).
// Also a small loopback server and the settings file, for tests and bench.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2spi.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// What the layer sees as the remote host; the base provider connects to
// the loopback address of the same family instead.
constexpr const char* kRemoteHost = "203.0.113.5";
constexpr const char* kRemoteHost6 = "2001:db8::5";

// The address family the tests of this run use: IPv6 when the environment
// variable QV_TEST_FAMILY is 6 (ctest runs the library's tests once for
// each family), else IPv4.
int Family();

struct Endpoint {
  sockaddr_storage storage = {};
  int length = 0;
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

Endpoint RemoteAddress(unsigned short port, int family = Family());
// The IPv4 remote host as a dual-stack IPv6 socket names it (::ffff:203.0.113.5).
Endpoint MappedRemoteAddress(unsigned short port);
Endpoint LoopbackAddress(unsigned short port, int family = Family());
// The remote host and port as the block log writes them.
std::string RemoteText(unsigned short port, int family = Family());
// A real socket of the platform bound to the loopback address on a free port
// (Winsock started first); *port gets the port.
SOCKET BindLoopback(int type, int protocol, unsigned short* port, int family = Family());

class Host {
 public:
  // layered: Quorvane.dll over TestBase.dll; otherwise TestBase.dll alone.
  bool Start(bool layered, std::string* error);
  const WSPPROC_TABLE& T() const { return table_; }

  SOCKET Socket(int type, int protocol, int* err, int family = Family());
  // The program's completion port for a socket, as CreateIoCompletionPort would bind it.
  void Associate(SOCKET s, HANDLE port, ULONG_PTR key);
  // The calling thread, for completion routines.
  WSATHREADID ThisThread();
  // Handles made and closed through the upcalls.
  static long OpenHandles();

  bool layered() const { return layered_; }
  // The record a program's socket of this type and family was made for.
  const WSAPROTOCOL_INFOW& Chain(int type, int family = Family()) const;

 private:
  bool layered_ = false;
  WSPPROC_TABLE table_ = {};
  WSAPROTOCOL_INFOW chains_[4] = {};  // TCP, UDP, TCP over IPv6, UDP over IPv6
};

// The account (a SID's text) whose rules the library judges this test
// process by, as if it ran as that account; null: its token's user again.
void PlayAccount(const wchar_t* sid);
// The SID text of this process's token user, as the library takes it.
std::string OwnAccount();

// Live sockets and operations inside Quorvane.dll.
void LibraryCounts(long* sockets, long* operations);
// The same once the library has let go of what the program closed: an
// operation's state goes just after the program was told of its end, on the
// library's own thread, so a moment (3 s at most) is waited for both to be 0.
void SettledLibraryCounts(long* sockets, long* operations);

// A TCP server on the loopback address: echoes what it gets, and keeps the bytes.
class Server {
 public:
  explicit Server(int family = Family());
  ~Server();
  unsigned short port() const { return port_; }
  std::string Received();  // everything received so far, in arrival order of chunks
  long Connections() const { return connections_; }

 private:
  void Serve(SOCKET c);
  SOCKET listen_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string received_;
  std::vector<std::thread> clients_;
  std::atomic<long> connections_{0};
  std::atomic<bool> stop_{false};
};

// Writes the settings text, sealed, as the control program does (main file
// only; the backup is removed). Empty: both files removed.
bool WriteSettings(const std::string& text);
// The stored form of a settings text, sealed as the control program seals it.
std::string Sealed(const std::string& text);
// The main and the backup file with these bytes; null: the file removed.
bool WriteSettingsFiles(const std::string* mainBytes, const std::string* backupBytes);
// The text of the last write and its time (GetTickCount64); false when the
// last write was not one of WriteSettings or failed (its time still given).
bool LastWritten(std::string* text, ULONGLONG* at);
// The default text with the given lines put in front (the first occurrence of a key counts).
std::string SettingsWith(const std::string& lines);

std::string ExeDirectory();

}  // namespace qvtest
