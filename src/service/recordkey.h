// A registry key of the machine (64-bit view) that holds the service's
// records: what it wrote and what it found before, as named values. It lies
// below the program's own key, which only administrators and the system may
// change, so an account on the filter cannot undo a record.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "service/policyplan.h"

namespace mgsvc {

// HKLM\SOFTWARE\Halvenor\Service, the service's own key; its records lie in
// subkeys.
extern const wchar_t kServiceKey[];

class CRecordKey {
 public:
  // path below HKEY_LOCAL_MACHINE, e.g. kServiceKey + L"\\Dns".
  explicit CRecordKey(std::wstring path) : path_(std::move(path)) {}

  struct Entry {
    std::string name;  // UTF-8
    PolicyData data;
  };
  // Every value; false when the key exists but cannot be read (a missing key
  // is no records).
  bool ReadAll(std::vector<Entry>* entries) const;
  // Writes a text, a number, or (kNone) a value of no data.
  bool Write(const std::string& name, const PolicyData& data);
  bool Remove(const std::string& name);
  // The key and every record in it.
  bool RemoveAll();
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// Registry access shared by the records and the policies, in the 64-bit view.
std::wstring WideFromUtf8(const std::string& s);
std::string Utf8FromWide(const std::wstring& s);
// One value of an open key; kNone when it is not there.
PolicyData ReadValue(HKEY key, const std::wstring& name);
bool WriteValue(HKEY key, const std::wstring& name, const PolicyData& data);

}  // namespace mgsvc
