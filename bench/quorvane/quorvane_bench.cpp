// Quorvane.dll against the bare test base provider, in the same run and the
// same process: bulk throughput over loopback TCP (IPv4 and IPv6), the time
// from connect to the first byte of the answer, and datagrams sent on a
// conversation the filter has judged. Rounds alternate between the two.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../benchtime.h"
#include "quicbuilder.h"
#include "quorvane/testhooks.h"
#include "testhost.h"

using namespace qvtest;

namespace {

// Takes one connection at a time and counts what arrives until the sender
// shuts its side; the count is then handed over through an event.
class Sink {
 public:
  explicit Sink(int family) {
    listen_ = BindLoopback(SOCK_STREAM, IPPROTO_TCP, &port_, family);
    listen(listen_, 8);
    done_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    thread_ = std::thread([this] { Run(); });
  }
  ~Sink() {
    stop_ = true;
    closesocket(listen_);
    thread_.join();
    CloseHandle(done_);
  }
  unsigned short port() const { return port_; }
  // The bytes of the last connection, once it has ended; -1 on time-out.
  long long WaitDone(DWORD ms) { return WaitForSingleObject(done_, ms) == WAIT_OBJECT_0 ? last_.load() : -1; }

 private:
  void Run() {
    std::vector<char> buf(256 * 1024);
    while (!stop_) {
      SOCKET c = accept(listen_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      long long total = 0;
      for (;;) {
        int n = recv(c, buf.data(), static_cast<int>(buf.size()), 0);
        if (n <= 0) break;
        total += n;
      }
      closesocket(c);
      last_ = total;
      SetEvent(done_);
    }
  }
  SOCKET listen_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  HANDLE done_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> last_{0};
};

// What a program sends first: a plain HTTP request, so the filter reads it.
std::string FirstBytes(size_t size) {
  std::string s =
      "POST /upload HTTP/1.1\r\nHost: files.example.org\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: 104857600\r\n\r\n";
  s.resize(size, 'x');
  return s;
}

// Seconds to send `bytes` and have the sink count them all; <0 on failure.
double Throughput(Host& h, Sink& sink, long long bytes, int family) {
  int err = 0;
  SOCKET s = h.Socket(SOCK_STREAM, IPPROTO_TCP, &err, family);
  if (s == INVALID_SOCKET) return -1;
  std::string chunk = FirstBytes(64 * 1024);
  Endpoint a = RemoteAddress(sink.port(), family);
  const double t0 = Now();
  if (h.T().lpWSPConnect(s, a.get(), a.length, nullptr, nullptr, nullptr, nullptr, &err)) {
    h.T().lpWSPCloseSocket(s, &err);
    return -1;
  }
  long long sent = 0;
  while (sent < bytes) {
    WSABUF b = {static_cast<ULONG>(std::min<long long>(static_cast<long long>(chunk.size()), bytes - sent)),
                &chunk[0]};
    DWORD n = 0;
    if (h.T().lpWSPSend(s, &b, 1, &n, 0, nullptr, nullptr, nullptr, &err) || n == 0) {
      h.T().lpWSPCloseSocket(s, &err);
      return -1;
    }
    sent += n;
  }
  h.T().lpWSPShutdown(s, SD_SEND, &err);
  const long long got = sink.WaitDone(120000);
  const double t = Now() - t0;
  h.T().lpWSPCloseSocket(s, &err);
  return got == bytes ? t : -1;
}

// Seconds from connect to the first byte of the answer to a small request.
double FirstByte(Host& h, Server& echo) {
  int err = 0;
  SOCKET s = h.Socket(SOCK_STREAM, IPPROTO_TCP, &err, AF_INET);
  if (s == INVALID_SOCKET) return -1;
  char req[] = "GET /index.html HTTP/1.1\r\nHost: www.example.org\r\nAccept: text/html\r\n\r\n";
  Endpoint a = RemoteAddress(echo.port(), AF_INET);
  double t = -1;
  const double t0 = Now();
  if (!h.T().lpWSPConnect(s, a.get(), a.length, nullptr, nullptr, nullptr, nullptr, &err)) {
    WSABUF b = {sizeof req - 1, req};
    DWORD n = 0, flags = 0;
    char got[1];
    WSABUF r = {1, got};
    if (!h.T().lpWSPSend(s, &b, 1, &n, 0, nullptr, nullptr, nullptr, &err) &&
        !h.T().lpWSPRecv(s, &r, 1, &n, &flags, nullptr, nullptr, nullptr, &err) && n == 1)
      t = Now() - t0;
  }
  h.T().lpWSPCloseSocket(s, &err);
  return t;
}

// Seconds per datagram for `count` datagrams of 1,200 bytes sent on one
// connected socket, after a first datagram that the filter judges; <0 on failure.
double Datagrams(Host& h, unsigned short port, int count, const std::string& first) {
  int err = 0;
  SOCKET s = h.Socket(SOCK_DGRAM, IPPROTO_UDP, &err, AF_INET);
  if (s == INVALID_SOCKET) return -1;
  Endpoint a = RemoteAddress(port, AF_INET);
  double t = -1;
  std::string payload(1200, 'q');
  payload[0] = 0x40;  // as a QUIC short-header packet begins
  WSABUF b0 = {static_cast<ULONG>(first.size()), const_cast<char*>(first.data())};
  WSABUF b = {static_cast<ULONG>(payload.size()), &payload[0]};
  DWORD n = 0;
  if (!h.T().lpWSPConnect(s, a.get(), a.length, nullptr, nullptr, nullptr, nullptr, &err) &&
      !h.T().lpWSPSend(s, &b0, 1, &n, 0, nullptr, nullptr, nullptr, &err)) {
    const double t0 = Now();
    int i = 0;
    for (; i < count; ++i)
      if (h.T().lpWSPSend(s, &b, 1, &n, 0, nullptr, nullptr, nullptr, &err)) break;
    if (i == count) t = (Now() - t0) / count;
  }
  h.T().lpWSPCloseSocket(s, &err);
  return t;
}

// The first datagram of the conversation: a QUIC Initial holding a whole
// hello, which the filter reads and allows.
std::string FirstDatagram(const char* name = "www.news-site.example") {
  Packet p;
  const Octets hello = LargeClientHello(name, 900, 300);
  p.frames = Frames().Crypto(0, hello.data(), hello.size()).bytes();
  p.padTo = 1200;
  const Octets d = Seal(p);
  return std::string(d.begin(), d.end());
}

// The count of time online: an account of a user whose session is in use,
// on the real clock, or SYSTEM's, which counts nothing.
void WINAPI InUse(int* atConsole, int* locked, LONGLONG* inputAge, int* display) {
  *atConsole = 1;
  *locked = 0;
  *inputAge = 1000;
  *display = 0;
}

void CountFor(const wchar_t* sid) {
  HMODULE library = GetModuleHandleA("Quorvane.dll");
  auto account = reinterpret_cast<QuorvaneSetAccountFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "QuorvaneSetAccount")));
  auto set = reinterpret_cast<QuorvaneSetUsageHooksFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "QuorvaneSetUsageHooks")));
  QuorvaneUsageHooks hooks = {&InUse, nullptr};
  if (account) account(sid);
  if (set) set(&hooks);
}

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && atoi(v) > 0 ? atoi(v) : fallback;
}

}  // namespace

int main() {
  // The filters that read the first bytes are on; nothing here is blocked.
  if (!WriteSettings(SettingsWith("Enable adult filter:1\r\nAdult filter degree:1\r\nOpen Window filter:1\r\n"
                                  "Flash Window filter:1\r\nWeb Video filter:1\r\n"))) {
    fprintf(stderr, "quorvane bench: cannot write the settings file\n");
    return 1;
  }
  Host bare, layered;
  std::string error;
  if (!bare.Start(false, &error) || !layered.Start(true, &error)) {
    fprintf(stderr, "quorvane bench: %s\n", error.c_str());
    return 1;
  }
  const long long bytes = static_cast<long long>(EnvInt("MOSSGRAVE_BENCH_MB", 100)) * 1024 * 1024;
  const int rounds = EnvInt("MOSSGRAVE_BENCH_ROUNDS", 8);
  for (int family : {AF_INET, AF_INET6}) {
    Sink sink(family);
    std::vector<double> bareTimes, layeredTimes;
    for (int round = 0; round < rounds; ++round) {
      // Each goes first in every other round.
      Host* order[2] = {&bare, &layered};
      if (round % 2) std::swap(order[0], order[1]);
      for (Host* h : order) {
        const double t = Throughput(*h, sink, bytes, family);
        if (t < 0) {
          fprintf(stderr, "quorvane bench: the %s transfer failed\n", h->layered() ? "layered" : "bare");
          return 1;
        }
        (h->layered() ? layeredTimes : bareTimes).push_back(t);
      }
    }
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    const double bareRate = mb / Median(bareTimes), layeredRate = mb / Median(layeredTimes);
    printf("loopback TCP over %s, %.0f MB: through Quorvane.dll %.0f MB/s, bare %.0f MB/s, ratio %.3f (median of %d)\n",
           family == AF_INET6 ? "IPv6" : "IPv4", mb, layeredRate, bareRate, layeredRate / bareRate, rounds);
  }

  Server echo;
  const int connections = EnvInt("MOSSGRAVE_BENCH_CONNECTIONS", 200);
  std::vector<double> bareFirst, layeredFirst;
  for (int i = 0; i < connections; ++i) {
    Host* order[2] = {&bare, &layered};
    if (i % 2) std::swap(order[0], order[1]);
    for (Host* h : order) {
      const double t = FirstByte(*h, echo);
      if (t < 0) {
        fprintf(stderr, "quorvane bench: a %s request failed\n", h->layered() ? "layered" : "bare");
        return 1;
      }
      (h->layered() ? layeredFirst : bareFirst).push_back(t);
    }
  }
  const double lf = Median(layeredFirst), bf = Median(bareFirst);
  printf("connect to first byte: through Quorvane.dll %.1f us, bare %.1f us, ratio %.3f (median of %d)\n", lf * 1e6,
         bf * 1e6, lf / bf, connections);

  unsigned short udpPort = 0;
  SOCKET udpSink = BindLoopback(SOCK_DGRAM, IPPROTO_UDP, &udpPort, AF_INET);
  int big = 4 << 20;
  setsockopt(udpSink, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&big), sizeof big);
  const int datagrams = EnvInt("MOSSGRAVE_BENCH_DATAGRAMS", 20000);
  const std::string first = FirstDatagram();
  // The filter reads these hellos: a banned one is refused at once.
  if (Datagrams(layered, udpPort, 1, FirstDatagram("www.pornhub.com")) >= 0) {
    fprintf(stderr, "quorvane bench: the QUIC hello was not read\n");
    return 1;
  }
  std::vector<double> bareSend, layeredSend;
  for (int round = 0; round < rounds; ++round) {
    Host* order[2] = {&bare, &layered};
    if (round % 2) std::swap(order[0], order[1]);
    for (Host* h : order) {
      const double t = Datagrams(*h, udpPort, datagrams, first);
      if (t < 0) {
        fprintf(stderr, "quorvane bench: %s datagrams failed\n", h->layered() ? "layered" : "bare");
        return 1;
      }
      (h->layered() ? layeredSend : bareSend).push_back(t);
    }
  }
  const double ld = Median(layeredSend), bd = Median(bareSend);
  printf("datagrams after a judged QUIC hello: through Quorvane.dll %.2f us, bare %.2f us a send, ratio %.3f (median of %d)\n",
         ld * 1e6, bd * 1e6, ld / bd, rounds);

  // Time online counted: each round of the counting account begins a new
  // minute, so that it writes its record then, once in far fewer sends
  // than a minute holds; SYSTEM's rounds count nothing.
  const std::wstring child = L"S-1-5-21-7-7-" + std::to_wstring(GetCurrentProcessId()) + L"-1001";
  std::vector<double> counted, uncounted, bareAgain;
  for (int round = 0; round < rounds; ++round) {
    for (int which = 0; which < 3; ++which) {
      const int w = (which + round) % 3;
      if (w == 0) CountFor(child.c_str());
      if (w == 1) CountFor(L"S-1-5-18");
      const double t = Datagrams(w == 2 ? bare : layered, udpPort, datagrams, first);
      if (t < 0) {
        fprintf(stderr, "quorvane bench: counted datagrams failed\n");
        return 1;
      }
      (w == 0 ? counted : w == 1 ? uncounted : bareAgain).push_back(t);
    }
  }
  closesocket(udpSink);
  const double c = Median(counted), u = Median(uncounted), b = Median(bareAgain);
  printf("datagrams with time online counted (a minute written each round): %.2f us a send, not counted %.2f us, "
         "bare %.2f us; counted against not counted %.3f, against bare %.3f (median of %d)\n",
         c * 1e6, u * 1e6, b * 1e6, c / u, c / b, rounds);
  WriteSettings("");
  return 0;
}
