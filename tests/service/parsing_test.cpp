// The readers of outside bytes the service meets: server lists of the
// interfaces' settings, endpoints of its own options, registry values, and
// requests on its pipe.
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "service/registryvalue.h"
#include "service/request.h"
#include "service/serverlist.h"

namespace {

using mgsvc::ServerList;

// Each case pairs a settings text with the list it should give. Commas, spaces and semicolons all
// separate, and empty pieces are skipped. An IPv6 address comes back lowercased and shortened:
// "2001:DB8:0::1" becomes "2001:db8::1". A repeated address is kept once. A host name, an octet
// over 255 and a scoped "fe80::1%12" are all dropped.
TEST(ServerList, TextListsAsTheSettingsHoldThem) {
  struct Case {
    const char* text;
    ServerList want;
  } cases[] = {
      {"192.0.2.1,192.0.2.2", {"192.0.2.1", "192.0.2.2"}},           // NameServer
      {"192.0.2.1 192.0.2.2", {"192.0.2.1", "192.0.2.2"}},           // DhcpNameServer
      {" ,192.0.2.1,, 2001:DB8:0::1 ;", {"192.0.2.1", "2001:db8::1"}},  // short form
      {"192.0.2.1,192.0.2.1", {"192.0.2.1"}},                        // once each
      {"dns.example,192.0.2.300,fe80::1%12,192.0.2.9", {"192.0.2.9"}},  // no address
      {"", {}},
  };
  // strlen supplies the length, so the count never includes the terminator.
  for (const Case& c : cases) EXPECT_EQ(mgsvc::ParseServerList(c.text, strlen(c.text)), c.want) << c.text;
}

TEST(ServerList, ReadsNoFurtherThanItsLengthOrANul) {
  const char text[] = "192.0.2.1,192.0.2.2";
  // The length bounds the read. Eight bytes stop at "192.0.2.", which is no address, so nothing is
  // taken. Nine bytes end exactly after the first address. Twelve bytes cut the second address to
  // "19", which is dropped.
  EXPECT_EQ(mgsvc::ParseServerList(text, 8), ServerList());  // "192.0.2."
  EXPECT_EQ(mgsvc::ParseServerList(text, 9), ServerList({"192.0.2.1"}));
  EXPECT_EQ(mgsvc::ParseServerList(text, 12), ServerList({"192.0.2.1"}));  // "192.0.2.1,19"
  // The literal is split so the NUL escape cannot merge with the digits after it. The explicit 19
  // keeps the embedded NUL in the string, and parsing stops at that NUL even though bytes follow.
  const std::string withNul("192.0.2.1\0" "192.0.2.2", 19);
  EXPECT_EQ(mgsvc::ParseServerList(withNul.data(), withNul.size()), ServerList({"192.0.2.1"}));
  std::string many;
  for (int i = 0; i < 100; ++i) many += "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ",";
  EXPECT_EQ(mgsvc::ParseServerList(many.data(), many.size()).size(), mgsvc::kMaxServers);
}

TEST(ServerList, Dhcpv6BytesInWholeGroups) {
  // The first 16 bytes are one address in network order, 2001:db8::35. They are copied to bytes 16
  // to 31, and the last byte becomes 0x36, giving a second address.
  uint8_t bytes[40] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x35};
  memcpy(bytes + 16, bytes, 16);  // the same one again
  bytes[31] = 0x36;
  EXPECT_EQ(mgsvc::ParseServerBytes(bytes, 32), ServerList({"2001:db8::35", "2001:db8::36"}));
  // Forty bytes are two whole 16-byte groups plus 8 bytes, and the 8 are ignored. Fifteen bytes
  // are short of one group, so they give an empty list.
  EXPECT_EQ(mgsvc::ParseServerBytes(bytes, 40), ServerList({"2001:db8::35", "2001:db8::36"}));  // 8 bytes left over
  EXPECT_EQ(mgsvc::ParseServerBytes(bytes, 15), ServerList());
}

TEST(ServerList, LocalAndPlaceholderServersAreNoUpstreams) {
  struct Case {
    const char* server;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},     {"127.8.9.10", true},  {"0.0.0.0", true},      {"::1", true},
      {"::", true},            {"fec0:0:0:ffff::1", true}, {"fec0:0:0:ffff::3", true},
      {"::ffff:127.0.0.1", true}, {"not an address", true},
      {"192.0.2.53", false},   {"2001:db8::53", false}, {"fec0:0:0:ffff::4", false}, {"128.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mgsvc::IsLocalOrPlaceholder(c.server), c.local) << c.server;
}

TEST(ServerList, Endpoints) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"127.0.0.1:5353, [::1]:5353", {"127.0.0.1:5353", "[::1]:5353"}},
      {"192.0.2.1 2001:db8::1", {"192.0.2.1:53", "[2001:db8::1]:53"}},  // bare: the default port
      {"[2001:DB8::1]", {"[2001:db8::1]:53"}},
      {"127.0.0.1:0,127.0.0.1:65536,127.0.0.1:x,[::1:53,[::1]x53,host:53,127.0.0.1:", {}},
      {"127.0.0.1:53,127.0.0.1", {"127.0.0.1:53"}},
  };
  for (const Case& c : cases) EXPECT_EQ(mgsvc::ParseEndpointList(c.text, strlen(c.text), 53), c.want) << c.text;
  EXPECT_EQ(mgsvc::EndpointOf("2001:db8::1", 53), "[2001:db8::1]:53");
}

// Writes each UTF-16 code unit low byte first, the layout registry text uses, optionally followed
// by a two-byte terminator. A character outside the basic plane becomes two surrogate units, so it
// takes four bytes.
std::string Utf16(const std::u16string& s, bool nul) {
  std::string b;
  for (char16_t c : s) b += static_cast<char>(c & 0xff), b += static_cast<char>(c >> 8);
  if (nul) b.append(2, '\0');
  return b;
}

TEST(RegistryValue, DecodedByTypeAndLength) {
  using mgsvc::PolicyData;
  auto decode = [](uint32_t type, const std::string& b) {
    return mgsvc::DecodeRegistryValue(type, reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };
  EXPECT_EQ(decode(mgsvc::kRegText, Utf16(u"off", true)), PolicyData::Text("off"));
  // A stored value may lack the terminator and still decodes the same.
  EXPECT_EQ(decode(mgsvc::kRegText, Utf16(u"off", false)), PolicyData::Text("off"));  // no NUL stored
  // A trailing odd byte is not half a character, so it is ignored.
  EXPECT_EQ(decode(mgsvc::kRegText, Utf16(u"of", false) + "f"), PolicyData::Text("of"));  // odd byte left
  EXPECT_EQ(decode(mgsvc::kRegText, Utf16(u"\u5173\u95ed", true)), PolicyData::Text("\xe5\x85\xb3\xe9\x97\xad"));
  EXPECT_EQ(decode(mgsvc::kRegText, Utf16(u"\U0001F600", true)), PolicyData::Text("\xf0\x9f\x98\x80"));
  // Bytes 00 d8 are a lone high surrogate, which has no UTF-8 form, so the value becomes kOther.
  EXPECT_EQ(decode(mgsvc::kRegText, Utf16(u"a", false) + std::string("\x00\xd8", 2)).kind, PolicyData::kOther);
  EXPECT_EQ(decode(mgsvc::kRegExpandText, Utf16(u"off", true)).kind, PolicyData::kOther);
  // A number needs exactly four little-endian bytes; three bytes give kOther.
  EXPECT_EQ(decode(mgsvc::kRegNumber, std::string("\x02\x00\x00\x00", 4)), PolicyData::Number(2));
  EXPECT_EQ(decode(mgsvc::kRegNumber, std::string("\x02\x00\x00", 3)).kind, PolicyData::kOther);
  EXPECT_EQ(decode(mgsvc::kRegBinary, std::string("\x01", 1)).kind, PolicyData::kOther);

  std::string bytes;
  // Encoding turns UTF-8 into the same terminated UTF-16 layout Utf16 builds. An invalid byte and
  // the overlong two-byte NUL are both refused.
  ASSERT_TRUE(mgsvc::EncodeRegistryText("off\xe5\x85\xb3", &bytes));
  EXPECT_EQ(bytes, Utf16(u"off\u5173", true));
  EXPECT_FALSE(mgsvc::EncodeRegistryText("\xff", &bytes));
  EXPECT_FALSE(mgsvc::EncodeRegistryText("\xc0\x80", &bytes));  // an overlong NUL
}

TEST(Request, ReadAndRefused) {
  mgsvc::Request r;
  // The first line is the verb and each following line is name=value. A CR before the LF is
  // accepted, and a value is split from its name only at the first "=".
  const std::string good = "grant-minutes\r\nminutes=30\nreason=homework = done\n\n";
  ASSERT_TRUE(mgsvc::ParseRequest(good.data(), good.size(), &r));
  EXPECT_EQ(r.verb, "grant-minutes");
  ASSERT_NE(r.Field("minutes"), nullptr);
  EXPECT_EQ(*r.Field("minutes"), "30");
  EXPECT_EQ(*r.Field("reason"), "homework = done");
  EXPECT_EQ(r.Field("password"), nullptr);

  // Refused, in order: empty text, an empty verb, an uppercase verb, a verb with a space, a field
  // without "=", an empty name, an uppercase name, a NUL in a value, a control byte, and one byte
  // over kMaxRequestBytes.
  const std::string refused[] = {
      "", "\n", "Ping", "ping now", "ping\nnovalue", "ping\n=1", "ping\nA=1", std::string("ping\nx=a\0b", 10),
      "ping\nx=\x01", std::string(mgsvc::kMaxRequestBytes + 1, 'a'),
  };
  for (const std::string& m : refused) EXPECT_FALSE(mgsvc::ParseRequest(m.data(), m.size(), &r)) << m;
  std::string many = "ping\n";
  // The loop runs kMaxRequestFields + 1 times, which is one field too many.
  for (size_t i = 0; i <= mgsvc::kMaxRequestFields; ++i) many += "f=" + std::to_string(i) + "\n";
  EXPECT_FALSE(mgsvc::ParseRequest(many.data(), many.size(), &r));

  mgsvc::Reply reply;
  reply.ok = true;
  // CR and LF are stripped from reply values, so "30\r\n" comes out as "30" and cannot start a new
  // line.
  reply.fields = {{"minutes", "30\r\n"}};
  EXPECT_EQ(mgsvc::FormatReply(reply), "ok\nminutes=30\n");
}

}  // namespace
