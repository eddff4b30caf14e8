// IPv6 sockets that reach IPv4 hosts (dual-stack, v4-mapped addresses) are
// judged as those hosts, and the local computer is the local computer in
// either family.
#include <gtest/gtest.h>

#include <string>

#include "traffic.h"

using namespace qvtest;

namespace {

// An IPv6 socket that also speaks to IPv4 hosts.
void DualStack(Client& c) {
  int off = 0, err = 0;
  ASSERT_EQ(c.T().lpWSPSetSockOpt(c.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                                  sizeof off, &err), 0) << err;
}

TEST(DualStack, AMappedAddressCarriesTheFilterAsIPv4Does) {
  UseSettings(ContentSettings());
  Server server(AF_INET);
  for (const char* name : {"www.example.com", "www.beeg.com"}) {
    SCOPED_TRACE(name);
    Client c(SOCK_STREAM, Layered(), AF_INET6);
    DualStack(c);
    ASSERT_EQ(c.ConnectTo(MappedRemoteAddress(server.port())), 0);
    const std::string hello = TlsHello(name);
    const bool banned = std::string(name) == "www.beeg.com";
    EXPECT_EQ(c.Send(hello), banned ? WSAEACCES : 0);
    int err = 0;
    if (!banned) EXPECT_EQ(c.Receive(hello.size(), &err), hello);
  }
}

TEST(DualStack, MappedDatagramsToPort53AreLookups) {
  UseSettings(ContentSettings());
  DnsServer dns(AF_INET);
  Client c(SOCK_DGRAM, Layered(), AF_INET6);
  DualStack(c);
  const std::string query = DnsQuery("www.beeg.com");
  ASSERT_EQ(c.SendToAddress(query, MappedRemoteAddress(53)), 0);
  int err = 0;
  EXPECT_EQ(DnsAnswerFault(query, c.ReceiveOnce(&err), 3), "");
  const std::string harmless = DnsQuery("www.example.com");
  ASSERT_EQ(c.SendToAddress(harmless, MappedRemoteAddress(53)), 0);
  EXPECT_TRUE(dns.Got(harmless));
}

// The time window and the chat limit keep programs off the network, not
// off the local computer: ::1 and ::ffff:127.0.0.1 as 127.0.0.1.
TEST(DualStack, TheLocalComputerIsAlwaysAllowed) {
  UseSettings(SettingsWith("Talk limit name:quorvane_tests.exe\r\n"));
  Server server6(AF_INET6), server4(AF_INET);
  struct {
    const char* what;
    Endpoint to;
    bool dual;
  } cases[] = {{"::1", LoopbackAddress(server6.port(), AF_INET6), false},
               {"::ffff:127.0.0.1", {}, true},
               {"203.0.113.5 mapped", MappedRemoteAddress(server4.port()), true}};
  cases[1].to = LoopbackAddress(server4.port(), AF_INET6);
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &reinterpret_cast<sockaddr_in6*>(&cases[1].to.storage)->sin6_addr);
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    Client c(SOCK_STREAM, Layered(), AF_INET6);
    if (k.dual) DualStack(c);
    const bool local = std::string(k.what) != "203.0.113.5 mapped";
    EXPECT_EQ(c.ConnectTo(k.to), local ? 0 : WSAECONNREFUSED);
  }
  UseSettings("");
}

}  // namespace
