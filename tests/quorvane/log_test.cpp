// The block log written by Quorvane.dll: a line per block, the same block
// repeated in a loop written once.
#include <gtest/gtest.h>


#include "probeutil.h"
#include "traffic.h"

using namespace qvtest;

namespace {

// WSAECONNREFUSED, 0 when the connection was made, or another error.
int ConnectOnce(Host& h, unsigned short port) {
  int err = 0;
  SOCKET s = h.Socket(SOCK_STREAM, IPPROTO_TCP, &err);
  if (s == INVALID_SOCKET) return err;
  Endpoint a = RemoteAddress(port);
  const int rc = h.T().lpWSPConnect(s, a.get(), a.length, nullptr, nullptr, nullptr, nullptr, &err);
  int ignored = 0;
  h.T().lpWSPCloseSocket(s, &ignored);
  return rc == 0 ? 0 : err;
}

TEST(BlockLog, EachBlockIsOneLineAndALoopOfTheSameBlockOne) {
  Server server;
  Host& h = Layered();
  const std::string where = RemoteText(server.port());
  const struct {
    const char* what;
    bool log;
    size_t lines;
  } cases[] = {{"log off", false, 0}, {"log on", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string exe = "quorvane_tests.exe";
    // The block itself may already stand from the case before.
    UseSettings(SettingsWith(std::string("Enable log:") + (c.log ? "1" : "0") + "\r\nTalk limit name:" + exe +
                             "\r\n"));
    int rc = 0;
    for (int i = 0; i < 60 && (rc = ConnectOnce(h, server.port())) != WSAECONNREFUSED; ++i) Sleep(100);
    ASSERT_EQ(rc, WSAECONNREFUSED);
    const size_t before = LoggedLinesWith("\tchat\t" + where).size();
    for (int i = 0; i < 25; ++i) EXPECT_EQ(ConnectOnce(h, server.port()), WSAECONNREFUSED);
    const std::vector<std::string> lines = LoggedLinesWith("\tchat\t" + where);
    if (!c.log) {
      EXPECT_EQ(lines.size(), before) << "nothing written while the log is off";
      continue;
    }
    ASSERT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), before + 1) << "a loop of the same block is one line";
    const std::string& line = lines.back();
    EXPECT_NE(line.find(exe), std::string::npos) << line;
    EXPECT_EQ(line.size() > 19 ? line.substr(19, 1) : "", "\t") << "time first: " << line;
  }
  UseSettings("");
}

}  // namespace

namespace {

// A dual-stack socket that names an IPv4 host in its IPv6 form is judged,
// and written, as that IPv4 host.
TEST(BlockLog, AMappedAddressIsWrittenAsTheIPv4One) {
  Server server(AF_INET);
  UseSettings(SettingsWith("Enable log:1\r\nTalk limit name:quorvane_tests.exe\r\n"));
  Client c(SOCK_STREAM, Layered(), AF_INET6);
  int off = 0, err = 0;
  ASSERT_EQ(c.T().lpWSPSetSockOpt(c.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                                  sizeof off, &err), 0) << err;
  EXPECT_EQ(c.ConnectTo(MappedRemoteAddress(server.port())), WSAECONNREFUSED);
  EXPECT_FALSE(LoggedLinesWith("\tchat\t" + RemoteText(server.port(), AF_INET)).empty());
  UseSettings("");
}

}  // namespace
