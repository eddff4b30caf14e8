// What a parent types for the site lists, reduced to the host name the
// filter compares ("https://WWW.Example.com:8080/a?b" is "example.com").
// Plain text in, plain text out; the page turns the faults into messages.
#pragma once
#include <string>

enum class SiteNameFault {
  kNone,
  kEmpty,         // nothing but spaces
  kSpace,         // a space inside
  kNotAscii,      // a Chinese or other non-ASCII name: the filter sees it as xn--...
  kAddress,       // an IPv4 or IPv6 address: connections by address carry no name
  kNoDot,         // a single label ("localhost", "com")
  kTooLong,       // more than 253 bytes, or a label of more than 63
  kBadCharacter,  // anything but letters, digits, '-', '_' and dots between labels
};

constexpr size_t kMaxSiteNameLength = 253;

// Drops a scheme ("http://"), user ("a@"), port (":80"), path, query and
// fragment, lowers the letters, drops a trailing dot, a leading "*." or "."
// and a leading "www." that leaves a name with a dot: a name covers every
// name under it, so "example.com" is what the parent means by
// "www.example.com" too. *host is set only when the answer is kNone.
SiteNameFault NormalizeSiteName(const std::string& typed, std::string* host);

// The same for what the page's field holds: any character beyond ASCII is
// refused as above, and the host is ASCII.
SiteNameFault NormalizeSiteName(const std::wstring& typed, std::wstring* host);
