/*
 * Serves the interface list from a registry key. List reads each subkey as an interface with its
 * configured and automatic lists per family, and SetConfigured writes one family's configured list
 * back. Both use the 64-bit registry view. runs is never set here, so both families always count
 * as running.
 */
#include "service/keyinterfacedns.h"

#include <windows.h>

#include "service/recordkey.h"

namespace mgsvc {
namespace {

const wchar_t* const kConfigured[kFamilies] = {L"NameServer4", L"NameServer6"};
const wchar_t* const kAutomatic[kFamilies] = {L"Automatic4", L"Automatic6"};

ServerList Servers(HKEY key, const wchar_t* name) {
  const PolicyData d = ReadValue(key, name);
  // A missing or non-text value reads as an empty list, meaning automatic.
  return d.kind == PolicyData::kText ? ParseServerList(d.text.data(), d.text.size()) : ServerList();
}

}  // namespace

bool CKeyInterfaceDns::List(std::vector<InterfaceDns>* out) {
  out->clear();
  HKEY root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &root) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    // length goes in as the buffer's size and comes back as the name's length without the
    // terminator, which the id is built from.
    const LONG rc = RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // An enumeration error ends the walk and reports failure, yet the interfaces read so far stay
    // in out. A subkey that cannot be opened is skipped.
    if (rc != ERROR_SUCCESS) {
      ok = false;
      break;
    }
    HKEY k;
    if (RegOpenKeyExW(root, name, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) continue;
    InterfaceDns i;
    i.id = Utf8FromWide(std::wstring(name, length));
    for (int f = 0; f < kFamilies; ++f) {
      i.configured[f] = Servers(k, kConfigured[f]);
      i.automatic[f] = Servers(k, kAutomatic[f]);
    }
    RegCloseKey(k);
    out->push_back(i);
  }
  RegCloseKey(root);
  return ok;
}

bool CKeyInterfaceDns::SetConfigured(const std::string& id, Family family, const ServerList& servers) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (path_ + L"\\" + WideFromUtf8(id)).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                    &k) != ERROR_SUCCESS)
    return false;
  // Only the NameServer value is written; the Automatic values are left as they are.
  const bool ok = WriteValue(k, kConfigured[static_cast<int>(family)], PolicyData::Text(JoinServers(servers)));
  RegCloseKey(k);
  return ok;
}

}  // namespace mgsvc
