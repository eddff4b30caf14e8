// Overlapped, non-blocking and ConnectEx traffic through the layer: the
// library completes the program's requests itself (event, completion port
// or completion routine), and filters ConnectEx as it filters connect.
#include <gtest/gtest.h>

#include <mswsock.h>

#include <string>

#include "traffic.h"

using namespace qvtest;

namespace {

// Chooses how a request's end is announced: a manual-reset event, a completion port, or a
// completion routine that runs on this thread.
enum class Notify { kEvent, kPort, kRoutine };

// Fills n bytes with letters that change every byte: i=0 gives 'a', i=1 gives 'h', i=251 gives
// 'q'. The i/251 term shifts the sequence every 251 bytes. Without it the string would repeat
// every 26 bytes, and echoed data put back at an offset that is a multiple of 26 would still
// compare equal.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Written only by Routine. Run reads g_routineCalls before each request and waits for it to rise
// by exactly one, so an extra or missing call shows up as a failure.
volatile LONG g_routineCalls = 0;
DWORD g_routineError = 0, g_routineBytes = 0;
LPWSAOVERLAPPED g_routineOverlapped = nullptr;

// Runs during the alertable SleepEx in Run. It records what the layer reported, and the count goes
// up last, so the other values are already stored when Run sees the new count.
void CALLBACK Routine(DWORD error, DWORD bytes, LPWSAOVERLAPPED ov, DWORD) {
  g_routineError = error;
  g_routineBytes = bytes;
  g_routineOverlapped = ov;
  InterlockedIncrement(&g_routineCalls);
}

// One socket driven the overlapped way, told of its completions one way.
class Overlapped {
 public:
  // Sets up only the way named by how. The event is manual-reset and starts unsignalled. The port
  // allows one concurrent thread and gets the socket with kKey. For routines, thread_ is filled by
  // Layered().ThisThread(), and the destructor closes its ThreadHandle.
  Overlapped(Client& c, Notify how) : c_(c), how_(how) {
    ov_.hEvent = how == Notify::kEvent ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (how == Notify::kPort) {
      port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
      Layered().Associate(c.get(), port_, kKey);
    }
    if (how == Notify::kRoutine) thread_ = Layered().ThisThread();
  }
  ~Overlapped() {
    if (ov_.hEvent) CloseHandle(ov_.hEvent);
    if (port_) CloseHandle(port_);
    if (thread_.ThreadHandle) CloseHandle(thread_.ThreadHandle);
  }

  // Starts a send or receive and waits for it; the bytes moved, or -1.
  long Send(const char* data, size_t n) { return Run(true, const_cast<char*>(data), n); }
  long Recv(char* data, size_t n) { return Run(false, data, n); }
  int lastError() const { return error_; }

 private:
  static constexpr ULONG_PTR kKey = 0x5157;

  // Issues one request on ov_ and always waits for its notification, even when rc is 0. A request
  // the layer finishes at once must still be signalled, or the wait times out and Run returns -1.
  // The result then comes from lpWSPGetOverlappedResult.
  long Run(bool send, char* data, size_t n) {
    WSABUF b = {static_cast<ULONG>(n), data};
    DWORD count = 0, flags = 0;
    int err = 0;
    // The event is manual-reset and stays signalled after the previous request, so without this
    // reset the wait below would return at once.
    if (ov_.hEvent) ResetEvent(ov_.hEvent);
    // Read before the request is issued, so the completion routine's call is counted against this
    // request.
    const LONG calls = g_routineCalls;
    LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = how_ == Notify::kRoutine ? &Routine : nullptr;
    LPWSATHREADID thread = how_ == Notify::kRoutine ? &thread_ : nullptr;
    int rc = send ? c_.T().lpWSPSend(c_.get(), &b, 1, &count, 0, &ov_, routine, thread, &err)
                  : c_.T().lpWSPRecv(c_.get(), &b, 1, &count, &flags, &ov_, routine, thread, &err);
    error_ = err;
    // A refusal such as WSAEACCES ends here with no wait, and lastError() reports it.
    if (rc != 0 && err != WSA_IO_PENDING) return -1;
    switch (how_) {
      case Notify::kEvent:
        if (WaitForSingleObject(ov_.hEvent, 5000) != WAIT_OBJECT_0) return error_ = WAIT_TIMEOUT, -1;
        break;
      case Notify::kPort: {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* got = nullptr;
        if (!GetQueuedCompletionStatus(port_, &bytes, &key, &got, 5000)) return error_ = GetLastError(), -1;
        EXPECT_EQ(key, kKey);
        EXPECT_EQ(got, &ov_);
        break;
      }
      case Notify::kRoutine: {
        // Waits in up to 50 alertable sleeps of 100 ms, about 5 seconds in all. Only an alertable
        // wait lets the completion routine run on this thread.
        for (int i = 0; i < 50 && g_routineCalls == calls; ++i) SleepEx(100, TRUE);
        if (g_routineCalls != calls + 1) return error_ = WAIT_TIMEOUT, -1;
        EXPECT_EQ(g_routineOverlapped, &ov_);
        EXPECT_EQ(g_routineError, 0u);
        break;
      }
    }
    DWORD bytes = 0;
    // FALSE means do not wait, because the notification has already arrived. A receive that
    // returns 0 bytes here means the peer has closed the connection, and callers end their read
    // loops on that.
    if (!c_.T().lpWSPGetOverlappedResult(c_.get(), &ov_, &bytes, FALSE, &flags, &err)) return error_ = err, -1;
    if (how_ == Notify::kRoutine) {
      EXPECT_EQ(g_routineBytes, bytes);
    }
    error_ = 0;
    return static_cast<long>(bytes);
  }

  Client& c_;
  Notify how_;
  WSAOVERLAPPED ov_ = {};
  HANDLE port_ = nullptr;
  WSATHREADID thread_ = {};
  int error_ = 0;
};

class OverlappedTest : public ::testing::TestWithParam<Notify> {};

TEST_P(OverlappedTest, CarriesDataBothWays) {
  UseSettings(ContentSettings());
  Server server;
  {
    Client c;
    ASSERT_EQ(c.Connect(server.port()), 0);
    Overlapped o(c, GetParam());
    const std::string data = TlsHello("www.example.com") + Pattern(200000);
    std::string back(data.size(), '\0');
    size_t at = 0;
    while (at < data.size()) {
      // Sends at most 16384 bytes at a time. Each chunk is read back fully before the next one, so
      // the server never holds more than one chunk's worth of echo.
      const size_t chunk = data.size() - at < 16384 ? data.size() - at : 16384;
      const long sent = o.Send(data.data() + at, chunk);
      ASSERT_GT(sent, 0) << o.lastError();
      size_t got = 0;
      while (got < static_cast<size_t>(sent)) {
        // The echo can come back in smaller parts than it was sent, so each part is written at its
        // own offset inside the chunk.
        const long n = o.Recv(&back[at + got], sent - got);
        ASSERT_GT(n, 0) << o.lastError();
        got += n;
      }
      at += sent;
    }
    EXPECT_TRUE(back == data);
  }
  long socks = 0, ops = 0;
  // Taken after the client's scope has closed the socket. The library must keep no socket or
  // operation state for it.
  SettledLibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
  EXPECT_EQ(ops, 0);
}

TEST_P(OverlappedTest, BannedFirstBytesAreDeniedAndThePageIsReadBack) {
  UseSettings(ContentSettings());
  Server server;
  {
    Client c;
    ASSERT_EQ(c.Connect(server.port()), 0);
    Overlapped o(c, GetParam());
    const std::string hello = TlsHello("www.beeg.com");
    // The banned server name is refused by the send itself, so no wait happens.
    EXPECT_EQ(o.Send(hello.data(), hello.size()), -1);
    EXPECT_EQ(o.lastError(), WSAEACCES);
  }
  {
    Client c;
    ASSERT_EQ(c.Connect(server.port()), 0);
    Overlapped o(c, GetParam());
    const std::string get = "GET / HTTP/1.1\r\nHost: www.beeg.com\r\n\r\n";
    // The HTTP request reports all of its bytes as sent. The answer is the library's 403 page,
    // read back until a 0-byte receive.
    EXPECT_EQ(o.Send(get.data(), get.size()), static_cast<long>(get.size()));
    std::string page;
    char buf[512];
    for (long n; (n = o.Recv(buf, sizeof buf)) > 0;) page.append(buf, n);
    EXPECT_EQ(o.lastError(), 0);
    EXPECT_EQ(page.compare(0, 24, "HTTP/1.1 403 Forbidden\r\n"), 0) << page;
    EXPECT_NE(page.find("</html>"), std::string::npos);
  }
  Sleep(50);
  // The 50 ms pause gives a stray forward time to arrive. Nothing of either request may reach the
  // server.
  EXPECT_EQ(server.Received(), "");
  long socks = 0, ops = 0;
  SettledLibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
  EXPECT_EQ(ops, 0);
}

// The name function gives each case a readable name in the test output instead of a number.
INSTANTIATE_TEST_SUITE_P(Ways, OverlappedTest, ::testing::Values(Notify::kEvent, Notify::kPort, Notify::kRoutine),
                         [](const ::testing::TestParamInfo<Notify>& i) {
                           return std::string(i.param == Notify::kEvent  ? "Event"
                                              : i.param == Notify::kPort ? "CompletionPort"
                                                                         : "CompletionRoutine");
                         });

// Waits until the socket is readable (read) or writable, through the layer's select.
bool Ready(Client& c, bool read) {
  // fd_count is set to 1 before the call. After the call it counts only ready sockets, so n == 1
  // with this socket still listed means ready within the 5 second timeout.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(c.get(), &set);
  timeval t = {5, 0};
  int err = 0;
  int n = c.T().lpWSPSelect(0, read ? &set : nullptr, read ? nullptr : &set, nullptr, &t, &err);
  return n == 1 && set.fd_count == 1 && set.fd_array[0] == c.get();
}

TEST(NonBlocking, CarriesDataBothWays) {
  UseSettings(ContentSettings());
  Server server;
  Client c;
  // Non-blocking is switched on before connecting, so Connect may return WSAEWOULDBLOCK. Becoming
  // writable then means the connection is made.
  u_long on = 1;
  DWORD ret = 0;
  int err = 0;
  ASSERT_EQ(c.T().lpWSPIoctl(c.get(), FIONBIO, &on, sizeof on, nullptr, 0, &ret, nullptr, nullptr, nullptr, &err), 0);
  const int connectError = c.Connect(server.port());
  EXPECT_TRUE(connectError == 0 || connectError == WSAEWOULDBLOCK) << connectError;
  ASSERT_TRUE(Ready(c, false));
  const std::string hello = TlsHello("www.example.com");
  ASSERT_EQ(c.Send(hello), 0);
  std::string got;
  char buf[512];
  while (got.size() < hello.size()) {
    // Waiting for readability first keeps the non-blocking receive from failing with
    // WSAEWOULDBLOCK. The echo may arrive in several parts.
    ASSERT_TRUE(Ready(c, true));
    WSABUF b = {sizeof buf, buf};
    DWORD n = 0, flags = 0;
    ASSERT_EQ(c.T().lpWSPRecv(c.get(), &b, 1, &n, &flags, nullptr, nullptr, nullptr, &err), 0) << err;
    ASSERT_GT(n, 0u);
    got.append(buf, n);
  }
  EXPECT_EQ(got, hello);
}

TEST(NonBlocking, ThePageIsReadableAtOnce) {
  UseSettings(ContentSettings());
  Server server;
  Client c;
  ASSERT_EQ(c.Connect(server.port()), 0);
  u_long on = 1;
  DWORD ret = 0;
  int err = 0;
  // Here non-blocking is switched on after a normal connect. The page must already be readable
  // when select says so, not fetched from the server later.
  ASSERT_EQ(c.T().lpWSPIoctl(c.get(), FIONBIO, &on, sizeof on, nullptr, 0, &ret, nullptr, nullptr, nullptr, &err), 0);
  ASSERT_EQ(c.Send("GET /a.swf HTTP/1.1\r\nHost: www.example.com\r\n\r\n"), 0);
  ASSERT_TRUE(Ready(c, true));
  const std::string page = c.ReceiveToEnd(&err);
  EXPECT_EQ(page.compare(0, 13, "HTTP/1.1 403 "), 0) << page << " " << err;
}

// Gets ConnectEx through the layer's own Ioctl and returns nullptr if the layer refuses.
LPFN_CONNECTEX ConnectExOf(Client& c) {
  GUID id = WSAID_CONNECTEX;
  LPFN_CONNECTEX fn = nullptr;
  DWORD ret = 0;
  int err = 0;
  if (c.T().lpWSPIoctl(c.get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &ret, nullptr,
                       nullptr, nullptr, &err) != 0)
    return nullptr;
  return fn;
}

struct ConnectExCase {
  const char* name;
  // true uses OutsideTimeSettings; false uses ContentSettings.
  bool outsideTime;  // else every content filter on
  std::string data;  // sent with the connection
  // The start error ConnectEx must report; 0 means the connect succeeds and the data is echoed.
  int error;         // 0: connected and echoed
};

class ConnectExTest : public ::testing::TestWithParam<ConnectExCase> {};

TEST_P(ConnectExTest, FiltersAsConnectAndFirstSend) {
  const ConnectExCase& k = GetParam();
  UseSettings(k.outsideTime ? OutsideTimeSettings() : ContentSettings());
  Server server;
  {
    Client c;
    Endpoint any = LoopbackAddress(0);
    // ConnectEx needs a bound socket. It is bound to the wildcard address of the test's family,
    // with port 0 so the system picks the port.
    if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&any.storage)->sin6_addr = in6addr_any;
    else reinterpret_cast<sockaddr_in*>(&any.storage)->sin_addr.s_addr = htonl(INADDR_ANY);
    int err = 0;
    ASSERT_EQ(c.T().lpWSPBind(c.get(), any.get(), any.length, &err), 0) << err;
    LPFN_CONNECTEX connectEx = ConnectExOf(c);
    ASSERT_NE(connectEx, nullptr);
    WSAOVERLAPPED ov = {};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Endpoint to = RemoteAddress(server.port());
    DWORD sent = 0;
    BOOL ok = connectEx(c.get(), to.get(), to.length,
                        k.data.empty() ? nullptr : const_cast<char*>(k.data.data()), static_cast<DWORD>(k.data.size()),
                        &sent, &ov);
    // With k.error set, the refusal must come at once, and the server must see no connection at
    // all.
    const int started = ok ? 0 : WSAGetLastError();
    if (k.error) {
      EXPECT_EQ(started, k.error);
      EXPECT_EQ(server.Connections(), 0);
    } else {
      ASSERT_TRUE(started == 0 || started == WSA_IO_PENDING) << started;
      ASSERT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
      DWORD bytes = 0, flags = 0;
      ASSERT_TRUE(c.T().lpWSPGetOverlappedResult(c.get(), &ov, &bytes, FALSE, &flags, &err)) << err;
      EXPECT_EQ(bytes, k.data.size());
      // After ConnectEx the socket has to be updated with this option before the usual socket
      // calls treat it as connected.
      ASSERT_EQ(c.T().lpWSPSetSockOpt(c.get(), SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0, &err), 0) << err;
      EXPECT_EQ(c.Receive(k.data.size(), &err), k.data) << err;
      // Later sends pass as after a connect.
      ASSERT_EQ(c.Send("and more"), 0);
      EXPECT_EQ(c.Receive(8, &err), "and more") << err;
    }
    CloseHandle(ov.hEvent);
  }
  long socks = 0, ops = 0;
  SettledLibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
  EXPECT_EQ(ops, 0);
}

// The two banned cases block on the data sent with the connection. The OutsideTime case refuses
// the connection itself.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectExTest, ::testing::Values(
    ConnectExCase{"Harmless", false, TlsHello("www.example.com"), 0},
    ConnectExCase{"NoData", false, "", 0},
    ConnectExCase{"BannedServerName", false, TlsHello("www.beeg.com"), WSAEACCES},
    ConnectExCase{"BannedRequest", false, "GET / HTTP/1.1\r\nHost: www.beeg.com\r\n\r\n", WSAEACCES},
    ConnectExCase{"OutsideTime", true, TlsHello("www.example.com"), WSAECONNREFUSED}),
    [](const ::testing::TestParamInfo<ConnectExCase>& i) { return std::string(i.param.name); });

// Programs that wait for network events learn of an answer, the block page included.
struct EventCase {
  // The request is sent once. page says whether a 403 block page comes back instead of the echo.
  const char* name;
  std::string request;
  bool page;
};

// Lets gtest print a case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& o, const EventCase& c) { return o << c.name; }

class EventSelectTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventSelectTest, TheAnswerIsSignalled) {
  UseSettings(ContentSettings());
  Server server;
  Client c;
  ASSERT_EQ(c.Connect(server.port()), 0);
  WSAEVENT event = WSACreateEvent();
  int err = 0;
  ASSERT_EQ(c.T().lpWSPEventSelect(c.get(), event, FD_READ | FD_CLOSE, &err), 0) << err;
  ASSERT_EQ(c.Send(GetParam().request), 0);
  std::string got;
  char buf[1024];
  for (int rounds = 0; rounds < 20; ++rounds) {
    // Passing the event to lpWSPEnumNetworkEvents below resets it. Each round then waits for a new
    // signal, for at most 20 rounds.
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0) << "after " << got.size() << " bytes";
    WSANETWORKEVENTS ne = {};
    ASSERT_EQ(c.T().lpWSPEnumNetworkEvents(c.get(), event, &ne, &err), 0) << err;
    if (ne.lNetworkEvents & FD_READ) {
      WSABUF b = {sizeof buf, buf};
      DWORD n = 0, flags = 0;
      if (c.T().lpWSPRecv(c.get(), &b, 1, &n, &flags, nullptr, nullptr, nullptr, &err) == 0) got.append(buf, n);
    }
    // A page is complete at its closing tag. An echo is complete once as many bytes as were sent
    // have come back.
    if (GetParam().page ? got.find("</html>") != std::string::npos : got.size() >= GetParam().request.size()) break;
  }
  if (GetParam().page) {
    EXPECT_EQ(got.compare(0, 13, "HTTP/1.1 403 "), 0) << got;
  } else {
    EXPECT_EQ(got, GetParam().request);
  }
  WSACloseEvent(event);
}

INSTANTIATE_TEST_SUITE_P(Answers, EventSelectTest, ::testing::Values(
    EventCase{"Echo", "GET / HTTP/1.1\r\nHost: www.example.com\r\n\r\n", false},
    EventCase{"BlockPage", "GET / HTTP/1.1\r\nHost: www.beeg.com\r\n\r\n", true}),
    [](const ::testing::TestParamInfo<EventCase>& i) { return std::string(i.param.name); });

// A program that is told by window messages reads the page in small parts,
// each announced, and then hears of the end.
TEST(AsyncSelect, ThePageIsAnnouncedPartByPartThenTheEnd) {
  UseSettings(ContentSettings());
  Server server;
  Client c;
  ASSERT_EQ(c.Connect(server.port()), 0);
  // A message-only window, used only to receive the socket's messages.
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const UINT kMessage = WM_APP + 5;
  int err = 0;
  ASSERT_EQ(c.T().lpWSPAsyncSelect(c.get(), window, kMessage, FD_READ | FD_CLOSE, &err), 0) << err;
  ASSERT_EQ(c.Send("GET /clip.mp4 HTTP/1.1\r\nHost: www.example.com\r\n\r\n"), 0);
  std::string page;
  int reads = 0, closes = 0;
  // Runs until FD_CLOSE arrives or 5 seconds pass. Between messages it sleeps up to 50 ms for new
  // input.
  for (ULONGLONG start = GetTickCount64(); closes == 0 && GetTickCount64() - start < 5000;) {
    MSG m;
    if (!PeekMessageA(&m, window, kMessage, kMessage, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      continue;
    }
    if (static_cast<SOCKET>(m.wParam) != c.get()) continue;  // the base provider's own handle
    const LONG event = WSAGETSELECTEVENT(m.lParam);
    if (event == FD_READ) {
      ++reads;
      // Reading in 100-byte buffers splits the page into several reads, and each read must be
      // announced, so reads must end above 1.
      char buf[100];
      WSABUF b = {sizeof buf, buf};
      DWORD n = 0, flags = 0;
      ASSERT_EQ(c.T().lpWSPRecv(c.get(), &b, 1, &n, &flags, nullptr, nullptr, nullptr, &err), 0) << err;
      page.append(buf, n);
    } else if (event == FD_CLOSE) {
      ++closes;
    }
  }
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(page.compare(0, 13, "HTTP/1.1 403 "), 0) << page;
  EXPECT_NE(page.find("</html>"), std::string::npos);
  EXPECT_GT(reads, 1);
  DestroyWindow(window);
}

}  // namespace
