/*
 * Lists the network interfaces with their hand-set and automatic DNS servers, sets an interface's
 * configured servers, and watches for interface changes. List joins GetAdaptersAddresses with each
 * interface's TCP/IP registry values for both families. SetConfigured first tries the iphlpapi
 * function, looked up at run time and kept in a function static. Failing that, it writes
 * NameServer itself and notifies dhcpcsvc. WatchInterfaces turns each interface change into a
 * signal on the caller's event.
 */
#include "service/realinterfacedns.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include "framework/systemlibrary.h"
#include "service/recordkey.h"
#include "service/registryvalue.h"

namespace mgsvc {
namespace {

const wchar_t kTcpip4[] = L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
const wchar_t kTcpip6[] = L"SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces\\";

// Not in every SDK's headers: Windows 10 2004's iphlpapi.
struct DnsInterfaceSettings {
  ULONG Version;
  ULONG64 Flags;
  PWSTR Domain;
  PWSTR NameServer;
  PWSTR SearchList;
  ULONG RegistrationEnabled;
  ULONG RegisterAdapterName;
  ULONG EnableLLMNR;
  ULONG QueryAdapterName;
  PWSTR ProfileNameServer;
};
// Only kDnsSettingNameServer is set below, with kDnsSettingIpv6 added for the IPv6 family.
constexpr ULONG kDnsSettingsVersion1 = 1;
constexpr ULONG64 kDnsSettingIpv6 = 0x0001;
constexpr ULONG64 kDnsSettingNameServer = 0x0002;
typedef DWORD(WINAPI* SetInterfaceDnsSettingsFn)(GUID, const DnsInterfaceSettings*);
// dhcpcsvc's notice that an interface's TCP/IP settings changed, as the
// network settings dialogs send it.
typedef DWORD(WINAPI* DhcpNotifyConfigChangeFn)(LPWSTR, LPWSTR, BOOL, DWORD, DWORD, DWORD, int);

// Each family's Interfaces key holds an interface's settings under a subkey named by its adapter
// id.
std::wstring InterfaceKey(const std::string& id, Family f) {
  return std::wstring(f == Family::kV4 ? kTcpip4 : kTcpip6) + WideFromUtf8(id);
}

// A server list value of the interface's settings: text, or DHCPv6's bytes.
ServerList ReadServers(const std::string& id, Family f, const wchar_t* name) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, InterfaceKey(id, f).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS)
    return ServerList();
  // A value over 2048 bytes fails the query and reads as no servers.
  BYTE bytes[2048];
  DWORD type = 0, size = sizeof bytes;
  const LONG rc = RegQueryValueExW(key, name, nullptr, &type, bytes, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || size > sizeof bytes) return ServerList();
  // Any type other than REG_BINARY must decode as plain text, so an expandable or numeric value
  // gives an empty list.
  if (type == REG_BINARY) return ParseServerBytes(bytes, size);
  const PolicyData text = DecodeRegistryValue(type, bytes, size);
  if (text.kind != PolicyData::kText) return ServerList();
  return ParseServerList(text.text.data(), text.text.size());
}

// An id that is empty, not valid UTF-8 or not a GUID in text form fails, and the API path is
// skipped.
bool ToGuid(const std::string& id, GUID* guid) {
  const std::wstring w = WideFromUtf8(id);
  return !w.empty() && CLSIDFromString(w.c_str(), guid) == NOERROR;
}

bool SetWithApi(const std::string& id, Family f, const ServerList& servers, bool* tried) {
  *tried = false;
  // Looked up once; on a system without the function, every call returns false with tried left
  // false.
  static const SetInterfaceDnsSettingsFn set = [] {
    HMODULE iphlpapi = LoadSystemLibrary(L"iphlpapi.dll");
    return iphlpapi ? reinterpret_cast<SetInterfaceDnsSettingsFn>(
                          reinterpret_cast<void*>(GetProcAddress(iphlpapi, "SetInterfaceDnsSettings")))
                    : nullptr;
  }();
  GUID guid;
  if (!set || !ToGuid(id, &guid)) return false;
  *tried = true;
  std::wstring list = WideFromUtf8(JoinServers(servers));
  DnsInterfaceSettings s = {};
  s.Version = kDnsSettingsVersion1;
  s.Flags = kDnsSettingNameServer | (f == Family::kV6 ? kDnsSettingIpv6 : 0);
  s.NameServer = &list[0];  // "" (automatic) included: the string's own NUL
  return set(guid, &s) == NO_ERROR;
}

bool SetInRegistry(const std::string& id, Family f, const ServerList& servers) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, InterfaceKey(id, f).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS)
    return false;
  const bool ok = WriteValue(key, L"NameServer", PolicyData::Text(JoinServers(servers)));
  RegCloseKey(key);
  if (!ok) return false;
  static const DhcpNotifyConfigChangeFn notify = [] {
    HMODULE dhcp = LoadSystemLibrary(L"dhcpcsvc.dll");
    return dhcp ? reinterpret_cast<DhcpNotifyConfigChangeFn>(
                      reinterpret_cast<void*>(GetProcAddress(dhcp, "DhcpNotifyConfigChange")))
                : nullptr;
  }();
  std::wstring adapter = WideFromUtf8(id);
  // The notice is sent for IPv4 only; for IPv6 the written value is all that happens. A missing
  // notify function still counts as success.
  if (notify && f == Family::kV4) notify(nullptr, &adapter[0], FALSE, 0, 0, 0, 0);
  return true;
}

void CALLBACK OnInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  // Only signals: which interface changed, and how, is not passed on, so the waiter has to list
  // everything again.
  SetEvent(static_cast<HANDLE>(context));
}

}  // namespace

bool CRealInterfaceDns::List(std::vector<InterfaceDns>* out) {
  out->clear();
  // On ERROR_BUFFER_OVERFLOW the call stores the size it needs in size, so the next try grows the
  // buffer. After four overflows rc is still an error and List fails.
  ULONG size = 16384;
  std::vector<BYTE> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 4 && rc == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // No adapters at all gives an empty list and success.
  if (rc == ERROR_NO_DATA) return true;
  if (rc != NO_ERROR) return false;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || !a->AdapterName) continue;
    InterfaceDns i;
    i.id = a->AdapterName;
    // Index 0 is IPv4 and index 1 is IPv6 in every per-family array.
    i.runs[0] = (a->Flags & IP_ADAPTER_IPV4_ENABLED) != 0;
    i.runs[1] = (a->Flags & IP_ADAPTER_IPV6_ENABLED) != 0;
    i.configured[0] = ReadServers(i.id, Family::kV4, L"NameServer");
    i.configured[1] = ReadServers(i.id, Family::kV6, L"NameServer");
    i.automatic[0] = ReadServers(i.id, Family::kV4, L"DhcpNameServer");
    i.automatic[1] = ReadServers(i.id, Family::kV6, L"Dhcpv6DNSServers");
    // What the interface uses now counts as automatic where nothing is
    // configured (servers a router announced have no registry value).
    for (auto* d = a->FirstDnsServerAddress; d; d = d->Next) {
      const sockaddr* sa = d->Address.lpSockaddr;
      if (!sa) continue;
      const int f = sa->sa_family == AF_INET ? 0 : sa->sa_family == AF_INET6 ? 1 : -1;
      // A family with configured servers takes nothing from the live list.
      if (f < 0 || !i.configured[f].empty()) continue;
      wchar_t text[64];
      DWORD len = 64;
      if (WSAAddressToStringW(d->Address.lpSockaddr, d->Address.iSockaddrLength, nullptr, text, &len) != 0) continue;
      // len counts characters, and wcsnlen stops at the NUL within the 64.
      const std::string s = Utf8FromWide(std::wstring(text, wcsnlen(text, 64)));
      const ServerList one = ParseServerList(s.data(), s.size());  // a scope id or port is no server of a list
      for (const std::string& server : one) {
        bool have = false;
        for (const std::string& h : i.automatic[f]) have = have || h == server;
        // Servers already in the automatic list are skipped, and the list stops growing at
        // kMaxServers.
        if (!have && i.automatic[f].size() < kMaxServers) i.automatic[f].push_back(server);
      }
    }
    out->push_back(i);
  }
  return true;
}

bool CRealInterfaceDns::SetConfigured(const std::string& id, Family family, const ServerList& servers) {
  bool tried = false;
  // Any failure of the API path falls back to the registry, whether the API was tried or not.
  if (SetWithApi(id, family, servers, &tried)) return true;
  // The settings of an interface that is not there now (an unplugged
  // adapter) stay in the registry, where they hold when it returns.
  return SetInRegistry(id, family, servers);
}

HANDLE WatchInterfaces(HANDLE event) {
  HANDLE watch = nullptr;
  // FALSE asks for no call at registration, so only later changes signal the event.
  if (NotifyIpInterfaceChange(AF_UNSPEC, OnInterfaceChange, event, FALSE, &watch) != NO_ERROR) return nullptr;
  return watch;
}

void StopInterfaceWatch(HANDLE watch) {
  if (watch) CancelMibChangeNotify2(watch);
}

}  // namespace mgsvc
