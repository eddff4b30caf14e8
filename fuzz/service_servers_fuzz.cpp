// The interfaces' server lists (text and DHCPv6 bytes) and the service's
// endpoint options, over any bytes: only addresses come out, in their
// short form, never more than the cap, and what comes out reads back as
// itself.
#include <cstdint>
#include <cstring>
#include <string>

#include "service/serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const mgsvc::ServerList list = mgsvc::ParseServerList(text, size);
  if (list.size() > mgsvc::kMaxServers) __builtin_trap();
  const std::string joined = mgsvc::JoinServers(list);
  if (mgsvc::ParseServerList(joined.data(), joined.size()) != list) __builtin_trap();
  for (const std::string& s : list) mgsvc::IsLocalOrPlaceholder(s);

  const mgsvc::ServerList bytes = mgsvc::ParseServerBytes(data, size);
  if (bytes.size() > size / 16) __builtin_trap();

  const std::vector<std::string> endpoints = mgsvc::ParseEndpointList(text, size, 53);
  std::string again;
  for (const std::string& e : endpoints) again += e + ",";
  if (mgsvc::ParseEndpointList(again.data(), again.size(), 1) != endpoints) __builtin_trap();
  return 0;
}
