// What a parent types for the site lists, reduced to a host name or refused.
#include <gtest/gtest.h>

#include <string>

#include "settings/sitename.h"

namespace {

TEST(SiteName, TypedNamesAreReducedToTheirHost) {
  const struct {
    const char* typed;
    const char* host;
  } cases[] = {
      {"example.com", "example.com"},
      {"https://WWW.Example.com/a?b", "example.com"},
      {"  http://user:pw@Example.ORG:8080/path#top  ", "example.org"},
      {"www.example.com", "example.com"},
      {"www.example.com.", "example.com"},
      {"www.com", "www.com"},  // dropping www. would leave a bare top-level domain
      {"wwww.example.com", "wwww.example.com"},
      {"*.example.net", "example.net"},
      {".example.net", "example.net"},
      {"//cdn.example.net/x.js", "cdn.example.net"},
      {"example.com?q=1", "example.com"},
      {"example.com#x", "example.com"},
      {"example.com\\path", "example.com"},
      {"Sub_Domain.Example.co.uk", "sub_domain.example.co.uk"},
      {"xn--fiqs8s.xn--fiqz9s", "xn--fiqs8s.xn--fiqz9s"},
      {"ftp://files.example.com", "files.example.com"},
      {"a.b.c.d.e.example.com", "a.b.c.d.e.example.com"},
      {"123.com", "123.com"},
      {"example.com:", "example.com"},
      {"example.com/a://b", "example.com"},
  };
  for (const auto& c : cases) {
    // Preset so that the check below proves the host was written on success and not merely left as
    // it was.
    std::string host = "unchanged";
    EXPECT_EQ(NormalizeSiteName(c.typed, &host), SiteNameFault::kNone) << c.typed;
    EXPECT_EQ(host, c.host) << c.typed;
  }
}

// Pins which fault each kind of bad input gets, and the exact length bounds: 253 bytes pass and
// 254 fail, and a 63-byte label passes where a 64-byte one fails.
TEST(SiteName, WhatIsNoHostNameIsRefused) {
  const std::string label63(63, 'a'), label64(64, 'a');
  // Three 63-byte labels with their dots make 3 * 64 = 192 bytes, and 61 more give 253; the ASSERT
  // guards that arithmetic before the cases rely on it.
  std::string longest;  // 253 bytes: labels of 63 and a last one of 61
  for (int i = 0; i < 3; ++i) longest += label63 + ".";
  longest += std::string(61, 'b');
  ASSERT_EQ(longest.size(), 253u);
  const struct {
    std::string typed;
    SiteNameFault fault;
  } cases[] = {
      {"", SiteNameFault::kEmpty},
      {"   ", SiteNameFault::kEmpty},
      {"http://", SiteNameFault::kEmpty},
      {".", SiteNameFault::kEmpty},
      {"*.", SiteNameFault::kBadCharacter},
      {"exa mple.com", SiteNameFault::kSpace},
      {"example.com extra", SiteNameFault::kSpace},
      {"\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA", SiteNameFault::kNotAscii},  // 例子.中国 in GBK
      {"localhost", SiteNameFault::kNoDot},
      {"com", SiteNameFault::kNoDot},
      {"http://intranet/", SiteNameFault::kNoDot},
      {"93.184.216.34", SiteNameFault::kAddress},
      {"http://93.184.216.34:8080/", SiteNameFault::kAddress},
      {"[2001:db8::1]", SiteNameFault::kAddress},
      {"https://[2001:db8::1]:443/", SiteNameFault::kAddress},
      {"2001:db8::1", SiteNameFault::kAddress},
      {"12345", SiteNameFault::kAddress},
      {longest + "c", SiteNameFault::kTooLong},
      {label64 + ".com", SiteNameFault::kTooLong},
      {"exa*mple.com", SiteNameFault::kBadCharacter},
      {"example..com", SiteNameFault::kBadCharacter},
      {"example.com:http", SiteNameFault::kBadCharacter},
      {"ex!ample.com", SiteNameFault::kBadCharacter},
      {"example.com..", SiteNameFault::kBadCharacter},
  };
  for (const auto& c : cases) {
    // A refused input must leave the output exactly as it was, so a caller keeps its previous
    // value on failure.
    std::string host = "unchanged";
    EXPECT_EQ(NormalizeSiteName(c.typed, &host), c.fault) << c.typed;
    EXPECT_EQ(host, "unchanged") << c.typed;
  }
  // The 253-byte name itself is accepted, so the kTooLong above comes from the one added byte and
  // not from the labels.
  std::string host;
  EXPECT_EQ(NormalizeSiteName(longest, &host), SiteNameFault::kNone) << "253 bytes is a host name";
  EXPECT_EQ(host, longest);
}

}  // namespace
