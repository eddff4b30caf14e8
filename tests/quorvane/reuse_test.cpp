// A socket disconnected with DisconnectEx(TF_REUSE_SOCKET) and connected
// again carries a new connection: nothing of the old one (its site, its
// verdict, the page it was answered with) holds for the new one.
#include <gtest/gtest.h>

#include <mswsock.h>

#include <string>

#include "traffic.h"

using namespace qvtest;

namespace {

template <class Fn>
Fn ExtensionOf(Client& c, GUID id) {
  Fn fn = nullptr;
  DWORD ret = 0;
  int err = 0;
  if (c.T().lpWSPIoctl(c.get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &ret, nullptr,
                       nullptr, nullptr, &err) != 0)
    return nullptr;
  return fn;
}

// Waits for an overlapped call that returned ok (or failed with error).
int Finished(Client& c, BOOL ok, WSAOVERLAPPED* ov) {
  const int started = ok ? 0 : WSAGetLastError();
  if (started != 0 && started != WSA_IO_PENDING) return started;
  if (WaitForSingleObject(ov->hEvent, 5000) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
  DWORD bytes = 0, flags = 0;
  int err = 0;
  return c.T().lpWSPGetOverlappedResult(c.get(), ov, &bytes, FALSE, &flags, &err) ? 0 : err;
}

enum class Seen { kEcho, kRefused, kPage };

// What the program sees of a send of these bytes on a connected socket.
Seen SendOn(Client& c, const std::string& bytes) {
  if (c.Send(bytes) != 0) return Seen::kRefused;
  int err = 0;
  const std::string back = c.Receive(bytes.size() < 12 ? bytes.size() : 12, &err);
  if (back == bytes.substr(0, back.size()) && !back.empty()) return Seen::kEcho;
  return back == "HTTP/1.1 403" ? Seen::kPage : Seen::kRefused;
}

struct ReuseCase {
  const char* name;
  std::string first;  // sent on the first connection
  Seen firstSeen;
  std::string second;  // sent with the ConnectEx of the next one
  bool secondBanned;
};

class ReuseTest : public ::testing::TestWithParam<ReuseCase> {};

// Wine's sockets cannot connect again after the disconnect (the next
// provider answers WSAEISCONN where Windows connects): what is checked is
// the layer's own part, which comes before the next provider's.
TEST_P(ReuseTest, TheNextConnectionIsJudgedAfresh) {
  const ReuseCase& k = GetParam();
  UseSettings(ContentSettings());
  Server server;
  {
    Client c;
    Endpoint any = LoopbackAddress(0);
    if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&any.storage)->sin6_addr = in6addr_any;
    else reinterpret_cast<sockaddr_in*>(&any.storage)->sin_addr.s_addr = htonl(INADDR_ANY);
    int err = 0;
    ASSERT_EQ(c.T().lpWSPBind(c.get(), any.get(), any.length, &err), 0) << err;
    auto connectEx = ExtensionOf<LPFN_CONNECTEX>(c, WSAID_CONNECTEX);
    auto disconnectEx = ExtensionOf<LPFN_DISCONNECTEX>(c, WSAID_DISCONNECTEX);
    ASSERT_NE(connectEx, nullptr);
    ASSERT_NE(disconnectEx, nullptr);
    WSAOVERLAPPED ov = {};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const Endpoint to = RemoteAddress(server.port());
    DWORD sent = 0;
    ASSERT_EQ(Finished(c, connectEx(c.get(), to.get(), to.length, nullptr, 0, &sent, &ov), &ov), 0);
    ASSERT_EQ(c.T().lpWSPSetSockOpt(c.get(), SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0, &err), 0) << err;
    EXPECT_EQ(SendOn(c, k.first), k.firstSeen);
    ResetEvent(ov.hEvent);
    ASSERT_EQ(Finished(c, disconnectEx(c.get(), &ov, TF_REUSE_SOCKET, 0), &ov), 0);
    // Nothing of an answer of ours to the old connection is read on the new one.
    EXPECT_EQ(c.ReceiveOnce(&err).find("html"), std::string::npos);
    ResetEvent(ov.hEvent);
    const BOOL ok = connectEx(c.get(), to.get(), to.length, const_cast<char*>(k.second.data()),
                              static_cast<DWORD>(k.second.size()), &sent, &ov);
    const int error = ok ? 0 : WSAGetLastError();
    if (k.secondBanned) {
      EXPECT_EQ(error, WSAEACCES);
    } else {
      EXPECT_NE(error, WSAEACCES);
    }
    if (error == 0 || error == WSA_IO_PENDING) Finished(c, ok, &ov);
    CloseHandle(ov.hEvent);
  }
  long socks = 0, ops = 0;
  SettledLibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
  EXPECT_EQ(ops, 0);
}

const std::string kHarmlessGet = "GET / HTTP/1.1\r\nHost: www.example.com\r\n\r\n";
const std::string kBannedGet = "GET / HTTP/1.1\r\nHost: www.beeg.com\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(Cases, ReuseTest, ::testing::Values(
    ReuseCase{"RefusedThenHarmless", TlsHello("www.beeg.com"), Seen::kRefused, TlsHello("www.example.com"), false},
    ReuseCase{"HarmlessThenBanned", TlsHello("www.example.com"), Seen::kEcho, TlsHello("www.beeg.com"), true},
    ReuseCase{"PageThenHarmless", kBannedGet, Seen::kPage, kHarmlessGet, false},
    ReuseCase{"HarmlessThenPage", kHarmlessGet, Seen::kEcho, kBannedGet, true}),
    [](const ::testing::TestParamInfo<ReuseCase>& i) { return std::string(i.param.name); });

}  // namespace
