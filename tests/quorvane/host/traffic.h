// What a program does with the sockets of the layered provider, for the
// tests: settings in force, clients over the test host's table, a UDP
// server, and the first bytes of DNS and TLS.
#pragma once
#include <winsock2.h>
#include <ws2spi.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testhost.h"

namespace qvtest {

// Exit codes of the probe program (probe/probe.cpp).
enum ProbeExit {
  kProbeConnected = 0,
  kProbeRefused = 1,   // refused by the layer
  kProbeOtherError = 2,
  kProbeNoSocket = 3,
  kProbeUsage = 4,
};

// The layered host shared by the tests of one run.
Host& Layered();

// Writes the settings and waits until the library must have seen them: it
// takes a change up within a second. A text already written is not
// written again, but still waited for.
void UseSettings(const std::string& text);
// Writes the settings and returns at once.
void ChangeSettings(const std::string& text);
// UseSettings with the stored bytes of both files given (null: removed).
void UseSettingsFiles(const std::string* mainBytes, const std::string* backupBytes);

// Every content filter on: adult (degree 1), pop-up, Flash, video.
std::string ContentSettings();

// The time limit on, every day's window twelve hours away from now.
std::string OutsideTimeSettings();

// The test program's full path and its file name, as the library sees them.
std::string ProgramPath();
std::string ProgramName();

std::string DnsQuery(const std::string& name, uint16_t type = 1);
// What is wrong with answer as the layer's own answer to query ("" when
// nothing): same id and question, a response with recursion available, the
// code rcode (3 no such name, 0 no records) and no records.
std::string DnsAnswerFault(const std::string& query, const std::string& answer, int rcode);
// A resolver's answer to query: one address record for the name asked
// (A or AAAA, its owner a pointer to the question), the address given by
// the name's first letter, so that answers tell names apart.
std::string ResolverAnswer(const std::string& query);
std::string TlsHello(const std::string& serverName);
// The same with these extensions (type, two-byte length, body) before the
// server name, as browsers put GREASE and encrypted-hello extensions there.
std::string TlsHelloWith(const std::string& serverName, const std::string& extensionsBefore);

// A socket of the layered provider; receives time out after a few seconds.
class Client {
 public:
  explicit Client(int type = SOCK_STREAM, Host& host = Layered(), int family = Family());
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  SOCKET get() const { return s_; }
  int createError() const { return createError_; }
  const WSPPROC_TABLE& T() const { return host_.T(); }

  int Connect(unsigned short port);  // 0 or the Winsock error
  int ConnectTo(const Endpoint& to);
  // 0 or the Winsock error; sent gets the count the provider reported.
  int Send(const std::string& bytes, DWORD* sent = nullptr);
  int SendParts(const std::vector<std::string>& parts, DWORD* sent = nullptr);
  int SendTo(const std::string& bytes, unsigned short port, DWORD* sent = nullptr);
  int SendToAddress(const std::string& bytes, const Endpoint& to, DWORD* sent = nullptr);
  // Until n bytes, the end of the stream, an error or the time-out.
  std::string Receive(size_t n, int* err);
  std::string ReceiveToEnd(int* err) { return Receive(static_cast<size_t>(-1), err); }
  // One receive call: a datagram, or what a stream has.
  std::string ReceiveOnce(int* err, Endpoint* from = nullptr);
  int Close();

 private:
  Host& host_;
  int family_;
  SOCKET s_ = INVALID_SOCKET;
  int createError_ = 0;
};

// A UDP server on the loopback address; the test base provider takes
// datagrams for port 53 of the test range to it, so the filter sees DNS
// queries. It keeps what it receives, on port 53 or its own.
class DnsServer {
 public:
  // Answers what answer(query) gives (nothing when it gives nothing).
  using Answerer = std::string (*)(const std::string& query);
  explicit DnsServer(int family = Family(), Answerer answer = nullptr);
  ~DnsServer();
  unsigned short port() const { return port_; }
  // Whether a datagram with exactly these bytes arrives within a few seconds.
  bool Got(const std::string& bytes);
  // Everything received so far.
  std::vector<std::string> Received();

 private:
  SOCKET s_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  Answerer answer_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::atomic<bool> stop_{false};
};

}  // namespace qvtest
