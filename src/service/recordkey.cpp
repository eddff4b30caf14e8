/*
 * Keeps the service's records as named values in one registry key. It also supplies the UTF-8 and
 * UTF-16 conversions and the single-value reads and writes shared with the policy code. Records
 * are decoded by DecodeRegistryValue, the same as policy values, so a record and the value it
 * records compare directly. A REG_NONE value is a record with no data.
 */
#include "service/recordkey.h"

#include "service/registryvalue.h"

namespace mgsvc {

const wchar_t kServiceKey[] = L"SOFTWARE\\Halvenor\\Service";

namespace {

// Values of the records are short: a longer one is no record of ours.
constexpr DWORD kMaxValueBytes = 4096;

}  // namespace

std::wstring WideFromUtf8(const std::string& s) {
  if (s.empty()) return std::wstring();
  // With MB_ERR_INVALID_CHARS, malformed UTF-8 gives an empty string rather than replacement
  // characters.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

std::string Utf8FromWide(const std::wstring& w) {
  if (w.empty()) return std::string();
  // No error flag is passed here, so invalid UTF-16 becomes replacement characters instead of
  // failing.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

PolicyData ReadValue(HKEY key, const std::wstring& name) {
  BYTE bytes[kMaxValueBytes];
  DWORD type = 0, size = sizeof bytes;
  const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return PolicyData();
  // A value over kMaxValueBytes, or any failed read, is kOther and never none, so it is never
  // taken as free.
  if (rc != ERROR_SUCCESS || size > sizeof bytes) return PolicyData{PolicyData::kOther, "", 0};
  return DecodeRegistryValue(type, bytes, size);
}

bool WriteValue(HKEY key, const std::wstring& name, const PolicyData& data) {
  if (data.kind == PolicyData::kNumber) {
    const DWORD n = data.number;
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) == ERROR_SUCCESS;
  }
  if (data.kind == PolicyData::kText) {
    std::string bytes;
    if (!EncodeRegistryText(data.text, &bytes)) return false;
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  }
  // kNone writes an empty REG_NONE value, which ReadAll reads back as kNone.
  if (data.kind == PolicyData::kNone) return RegSetValueExW(key, name.c_str(), 0, REG_NONE, nullptr, 0) == ERROR_SUCCESS;
  return false;
}

bool CRecordKey::ReadAll(std::vector<Entry>* entries) const {
  entries->clear();
  HKEY key;
  const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  // No key yet means no records, not an error.
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  bool ok = true;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLen = 256, type = 0;
    BYTE bytes[kMaxValueBytes];
    DWORD size = sizeof bytes;
    const LONG e = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, bytes, &size);
    if (e == ERROR_NO_MORE_ITEMS) break;
    // A name over 255 characters or data over kMaxValueBytes gives ERROR_MORE_DATA; i still
    // advances, so enumeration goes on past it.
    if (e == ERROR_MORE_DATA) continue;  // no record of ours
    if (e != ERROR_SUCCESS) {
      ok = false;
      break;
    }
    Entry entry;
    entry.name = Utf8FromWide(std::wstring(name, nameLen));
    // REG_NONE reads as kNone whatever its size, matching the key records Open writes with
    // PolicyData().
    entry.data = type == REG_NONE ? PolicyData() : DecodeRegistryValue(type, bytes, size);
    entries->push_back(entry);
  }
  RegCloseKey(key);
  return ok;
}

bool CRecordKey::Write(const std::string& name, const PolicyData& data) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = WriteValue(key, WideFromUtf8(name), data);
  // On disk before the change it records is made.
  if (ok) RegFlushKey(key);
  RegCloseKey(key);
  return ok;
}

bool CRecordKey::Remove(const std::string& name) {
  HKEY key;
  const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
  // A missing key counts as removed, so Remove can be repeated.
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  const LONG e = RegDeleteValueW(key, WideFromUtf8(name).c_str());
  RegCloseKey(key);
  return e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND;
}

bool CRecordKey::RemoveAll() {
  // A key that is already missing counts as done.
  const LONG e = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_WOW64_64KEY, 0);
  return e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND;
}

}  // namespace mgsvc
