// A lookup the layer does not let out is answered by it at once, the way
// the program waits for answers: a blocking receive, an overlapped one told
// by event, completion routine or completion port (posted before the query
// or after it), WSARecvMsg, or readiness through select, WSAEventSelect or
// WSAAsyncSelect. The answer comes from the server the query was sent to.
#include <gtest/gtest.h>

#include <mswsock.h>

#include <string>

#include "traffic.h"

using namespace qvtest;

namespace {

enum class Style { kBlocking, kEvent, kRoutine, kPort, kRecvMsg, kSelect, kEventSelect, kAsyncSelect };
enum class Order { kQueryFirst, kReceiveFirst };

struct AnswerCase {
  Style style;
  Order order;
};

std::string Name(const ::testing::TestParamInfo<AnswerCase>& i) {
  static const char* const kStyles[] = {"Blocking", "Event",  "Routine",     "Port",
                                        "RecvMsg",  "Select", "EventSelect", "AsyncSelect"};
  return std::string(kStyles[static_cast<int>(i.param.style)]) +
         (i.param.order == Order::kReceiveFirst ? "ReceivePostedFirst" : "");
}

volatile LONG g_calls = 0;
DWORD g_error = 0, g_bytes = 0;
void CALLBACK Done(DWORD error, DWORD bytes, LPWSAOVERLAPPED, DWORD) {
  g_error = error;
  g_bytes = bytes;
  InterlockedIncrement(&g_calls);
}

LPFN_WSARECVMSG RecvMsgOf(Client& c) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG fn = nullptr;
  DWORD got = 0;
  int err = 0;
  c.T().lpWSPIoctl(c.get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &got, nullptr,
                   nullptr, nullptr, &err);
  return fn;
}

// One receive of the style given; gets the datagram and where it came from.
class Receiver {
 public:
  Receiver(Client& c, Style style) : c_(c), style_(style) {
    if (style == Style::kEvent || style == Style::kRecvMsg) ov_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (style == Style::kPort) {
      port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
      Layered().Associate(c.get(), port_, 7);
    }
    if (style == Style::kRoutine) thread_ = Layered().ThisThread();
    if (style == Style::kEventSelect) {
      event_ = WSACreateEvent();
      int err = 0;
      c.T().lpWSPEventSelect(c.get(), event_, FD_READ, &err);
    }
    if (style == Style::kAsyncSelect) {
      window_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      int err = 0;
      c.T().lpWSPAsyncSelect(c.get(), window_, kMessage, FD_READ, &err);
    }
  }
  ~Receiver() {
    if (ov_.hEvent) CloseHandle(ov_.hEvent);
    if (port_) CloseHandle(port_);
    if (thread_.ThreadHandle) CloseHandle(thread_.ThreadHandle);
    if (event_) WSACloseEvent(event_);
    if (window_) DestroyWindow(window_);
  }

  bool Overlapped() const {
    return style_ == Style::kEvent || style_ == Style::kRoutine || style_ == Style::kPort || style_ == Style::kRecvMsg;
  }

  // Posts an overlapped receive; 0 or the error.
  int Post() {
    b_ = {sizeof buf_, buf_};
    fromLength_ = sizeof from_.storage;
    DWORD n = 0, flags = 0;
    int err = 0;
    calls_ = g_calls;
    if (style_ == Style::kRecvMsg) {
      LPFN_WSARECVMSG fn = RecvMsgOf(c_);
      if (!fn) return -1;
      msg_ = {};
      msg_.name = from_.get();
      msg_.namelen = fromLength_;
      msg_.lpBuffers = &b_;
      msg_.dwBufferCount = 1;
      if (fn(c_.get(), &msg_, &n, &ov_, nullptr) == 0) return 0;
      err = WSAGetLastError();
      return err == WSA_IO_PENDING ? 0 : err;
    }
    const bool routine = style_ == Style::kRoutine;
    const int rc = c_.T().lpWSPRecvFrom(c_.get(), &b_, 1, &n, &flags, from_.get(), &fromLength_, &ov_,
                                        routine ? &Done : nullptr, routine ? &thread_ : nullptr, &err);
    return rc == 0 || err == WSA_IO_PENDING ? 0 : err;
  }

  // Waits for what was posted, or receives in the style's own way.
  std::string Get(int* err) {
    *err = 0;
    if (Overlapped()) return Finish(err);
    if (!Ready(err)) return std::string();
    b_ = {sizeof buf_, buf_};
    fromLength_ = sizeof from_.storage;
    DWORD n = 0, flags = 0;
    if (c_.T().lpWSPRecvFrom(c_.get(), &b_, 1, &n, &flags, from_.get(), &fromLength_, nullptr, nullptr, nullptr,
                             err) != 0)
      return std::string();
    return std::string(buf_, n);
  }

  const Endpoint& from() const { return from_; }
  int fromLength() const { return style_ == Style::kRecvMsg ? msg_.namelen : fromLength_; }

 private:
  static constexpr UINT kMessage = WM_APP + 9;

  std::string Finish(int* err) {
    switch (style_) {
      case Style::kEvent:
      case Style::kRecvMsg:
        if (WaitForSingleObject(ov_.hEvent, 5000) != WAIT_OBJECT_0) return *err = WAIT_TIMEOUT, std::string();
        break;
      case Style::kPort: {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* got = nullptr;
        if (!GetQueuedCompletionStatus(port_, &bytes, &key, &got, 5000)) return *err = GetLastError(), std::string();
        if (got != &ov_) return *err = -2, std::string();
        break;
      }
      case Style::kRoutine:
        for (int i = 0; i < 50 && g_calls == calls_; ++i) SleepEx(100, TRUE);
        if (g_calls == calls_) return *err = WAIT_TIMEOUT, std::string();
        if (g_error) return *err = static_cast<int>(g_error), std::string();
        break;
      default:
        break;
    }
    DWORD bytes = 0, flags = 0;
    if (!c_.T().lpWSPGetOverlappedResult(c_.get(), &ov_, &bytes, FALSE, &flags, err)) return std::string();
    *err = 0;
    return std::string(buf_, bytes);
  }

  // Until the socket says it can be read.
  bool Ready(int* err) {
    switch (style_) {
      case Style::kSelect: {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(c_.get(), &set);
        timeval t = {5, 0};
        if (c_.T().lpWSPSelect(0, &set, nullptr, nullptr, &t, err) != 1) return *err = *err ? *err : WAIT_TIMEOUT, false;
        return true;
      }
      case Style::kEventSelect: {
        if (WaitForSingleObject(event_, 5000) != WAIT_OBJECT_0) return *err = WAIT_TIMEOUT, false;
        WSANETWORKEVENTS ne = {};
        if (c_.T().lpWSPEnumNetworkEvents(c_.get(), event_, &ne, err) != 0) return false;
        if (!(ne.lNetworkEvents & FD_READ)) return *err = -3, false;
        return true;
      }
      case Style::kAsyncSelect:
        for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 5000;) {
          MSG m;
          if (!PeekMessageA(&m, window_, kMessage, kMessage, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
          }
          if (static_cast<SOCKET>(m.wParam) == c_.get() && WSAGETSELECTEVENT(m.lParam) == FD_READ) return true;
        }
        *err = WAIT_TIMEOUT;
        return false;
      default:
        return true;
    }
  }

  Client& c_;
  Style style_;
  WSAOVERLAPPED ov_ = {};
  HANDLE port_ = nullptr;
  WSATHREADID thread_ = {};
  WSAEVENT event_ = nullptr;
  HWND window_ = nullptr;
  WSAMSG msg_ = {};
  WSABUF b_ = {};
  char buf_[1024] = {};
  Endpoint from_;
  int fromLength_ = 0;
  LONG calls_ = 0;
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, ReachesTheProgramFromTheServerAsked) {
  UseSettings(ContentSettings());
  DnsServer dns;
  {
    Client c(SOCK_DGRAM);
    ASSERT_NE(c.get(), INVALID_SOCKET) << c.createError();
    Receiver r(c, GetParam().style);
    const bool first = GetParam().order == Order::kReceiveFirst;
    if (first) ASSERT_EQ(r.Post(), 0);
    const std::string query = DnsQuery("www.beeg.com");
    DWORD sent = 0;
    ASSERT_EQ(c.SendTo(query, 53, &sent), 0);
    EXPECT_EQ(sent, query.size());
    if (!first && r.Overlapped()) ASSERT_EQ(r.Post(), 0);
    int err = 0;
    const std::string answer = r.Get(&err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(DnsAnswerFault(query, answer, 3), "");
    const Endpoint server = RemoteAddress(53);
    ASSERT_EQ(r.fromLength(), server.length);
    EXPECT_EQ(memcmp(r.from().get(), server.get(), server.length), 0);
    // Nothing went out, and the socket still carries the lookups it may.
    Sleep(50);
    EXPECT_TRUE(dns.Received().empty());
    const std::string harmless = DnsQuery("www.example.com");
    ASSERT_EQ(c.SendTo(harmless, 53), 0);
    EXPECT_TRUE(dns.Got(harmless));
  }
  long socks = 0, ops = 0;
  LibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
  EXPECT_EQ(ops, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, AnswerTest,
    ::testing::Values(AnswerCase{Style::kBlocking, Order::kQueryFirst}, AnswerCase{Style::kEvent, Order::kQueryFirst},
                      AnswerCase{Style::kEvent, Order::kReceiveFirst}, AnswerCase{Style::kRoutine, Order::kQueryFirst},
                      AnswerCase{Style::kRoutine, Order::kReceiveFirst}, AnswerCase{Style::kPort, Order::kQueryFirst},
                      AnswerCase{Style::kPort, Order::kReceiveFirst}, AnswerCase{Style::kRecvMsg, Order::kQueryFirst},
                      AnswerCase{Style::kRecvMsg, Order::kReceiveFirst}, AnswerCase{Style::kSelect, Order::kQueryFirst},
                      AnswerCase{Style::kEventSelect, Order::kQueryFirst},
                      AnswerCase{Style::kAsyncSelect, Order::kQueryFirst}),
    Name);

// Several blocked lookups in a row are each answered, in order.
TEST(LayerAnswers, ComeInTheOrderOfTheQueries) {
  UseSettings(ContentSettings());
  DnsServer dns;
  Client c(SOCK_DGRAM);
  const std::string names[] = {"www.beeg.com", "pornhub.com", "www.xvideos.com"};
  for (const std::string& n : names) ASSERT_EQ(c.SendTo(DnsQuery(n), 53), 0);
  for (const std::string& n : names) {
    int err = 0;
    EXPECT_EQ(DnsAnswerFault(DnsQuery(n), c.ReceiveOnce(&err), 3), "") << n;
    EXPECT_EQ(err, 0);
  }
}

}  // namespace
