// Traffic through Quorvane.dll over the test base provider, with no restriction set.
#include <gtest/gtest.h>

#include "traffic.h"

using namespace qvtest;

namespace {

TEST(Passthrough, BlockingConnectionCarriesDataBothWays) {
  UseSettings("");
  Server server;
  Host& h = Layered();
  int err = 0;
  SOCKET s = h.Socket(SOCK_STREAM, IPPROTO_TCP, &err);
  ASSERT_NE(s, INVALID_SOCKET) << err;
  Endpoint a = RemoteAddress(server.port());
  ASSERT_EQ(0, h.T().lpWSPConnect(s, a.get(), a.length, nullptr, nullptr, nullptr, nullptr, &err)) << err;
  char msg[] = "hello through the layer";
  WSABUF b = {sizeof msg - 1, msg};
  DWORD n = 0;
  ASSERT_EQ(0, h.T().lpWSPSend(s, &b, 1, &n, 0, nullptr, nullptr, nullptr, &err)) << err;
  // Zero-filled so the 23 echoed bytes stay terminated for EXPECT_STREQ.
  char got[64] = {};
  WSABUF r = {sizeof got, got};
  DWORD flags = 0, total = 0;
  // A stream receive may return only part of the echo, so receives continue into the rest of the
  // buffer until all 23 bytes are in.
  while (total < sizeof msg - 1) {
    r.buf = got + total;
    r.len = sizeof got - total;
    ASSERT_EQ(0, h.T().lpWSPRecv(s, &r, 1, &n, &flags, nullptr, nullptr, nullptr, &err)) << err;
    ASSERT_GT(n, 0u);
    total += n;
  }
  EXPECT_STREQ(msg, got);
  ASSERT_EQ(0, h.T().lpWSPCloseSocket(s, &err));
  long socks = 0, ops = 0;
  // After the close the library should hold no socket of its own.
  LibraryCounts(&socks, &ops);
  EXPECT_EQ(0, socks);
  // A second close of the same handle must fail.
  EXPECT_EQ(0, h.T().lpWSPCloseSocket(s, &err) == 0 ? 1 : 0);
}

}  // namespace
