// DNS message pieces for the tests.
#pragma once
#include <string>

namespace qvtest {

// The labels of a dotted name, as a DNS message holds them.
std::string DnsLabels(const std::string& dotted);

}  // namespace qvtest
