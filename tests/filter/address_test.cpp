// Addresses as the block log and the replay tool write them.
#include <gtest/gtest.h>

#include "filter/address.h"
#include "filter/blocklog.h"
#include "filtertestutil.h"

using namespace qvtest;

namespace {

// IPv6 cases cover the longest zero run shortened to "::", a single zero group left as "0", and
// the first of two equal runs chosen.
TEST(Address, WrittenShort) {
  const struct {
    qv::Address a;
    const char* text;
  } cases[] = {
      {V4(192, 0, 2, 10, 443), "192.0.2.10:443"},
      {V4(0, 0, 0, 0, 0), "0.0.0.0:0"},
      {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 443), "[2001:db8::1]:443"},
      {V6({}, 53), "[::]:53"},
      {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1), "[::1]:1"},
      {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 80), "[2001:db8:0:1::1]:80"},
      // One zero group is written as it is; of two equal runs the first is shortened.
      {V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 80), "[2001:db8:0:1:1:1:1:1]:80"},
      {V6({0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 4}, 80), "[1::2:0:0:3:4]:80"},
      {V6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0xab, 0xcd, 0, 0, 0, 0, 0, 0}, 9), "[fe80::abcd:0:0:0]:9"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::FormatEndpoint(c.a), c.text);
  // A default-constructed Address formats as the empty string.
  EXPECT_EQ(qv::FormatEndpoint(qv::Address()), "");
}

TEST(Address, TheBlockLogWritesAnIPv6AddressInBrackets) {
  qv::Verdict v;
  v.block = true;
  v.reason = qv::Reason::kTime;
  const std::string line = qv::BlockLog::FormatLine(
      At(3, 8, 1, 2).now, kBrowser, v, V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}, 443));
  // Only the tail from the reason field on is compared, so the time and program fields do not
  // matter here.
  EXPECT_EQ(line.substr(line.find("\ttime\t")), "\ttime\t[2001:db8::20]:443\r\n");
}

}  // namespace
