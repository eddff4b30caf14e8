// The block log written by Quorvane.dll: a line per block, the same block
// repeated in a loop written once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "traffic.h"

using namespace qvtest;

namespace {

std::string TodaysLog() {
  char base[MAX_PATH] = {};
  GetEnvironmentVariableA("ProgramData", base, MAX_PATH);
  SYSTEMTIME t;
  GetLocalTime(&t);
  char name[64];
  snprintf(name, sizeof name, "\\Mossgrave\\log\\mossgrave-%04d%02d%02d.log", t.wYear, t.wMonth, t.wDay);
  return std::string(base) + name;
}

std::vector<std::string> LinesWith(const std::string& path, const std::string& part) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  for (bool first = true; std::getline(in, line); first = false) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // the UTF-8 file's mark
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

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
    const size_t before = LinesWith(TodaysLog(), "\tchat\t" + where).size();
    for (int i = 0; i < 25; ++i) EXPECT_EQ(ConnectOnce(h, server.port()), WSAECONNREFUSED);
    const std::vector<std::string> lines = LinesWith(TodaysLog(), "\tchat\t" + where);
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
  EXPECT_FALSE(LinesWith(TodaysLog(), "\tchat\t" + RemoteText(server.port(), AF_INET)).empty());
  UseSettings("");
}

}  // namespace
