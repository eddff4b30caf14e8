/*
 * Brings the browsers' policy values under HKEY_LOCAL_MACHINE to what PlanPolicies asks, and keeps
 * a CRecordKey entry for each value and key it wrote. Apply reads the records and turns their
 * names back into places. It reads what each browser place and each recorded place holds now, then
 * carries out the planned steps in order through PolicyRegistry, which works on keys below the
 * root in the 64-bit view. A write is recorded and flushed before the registry changes, and a
 * record is dropped only after its value is dealt with, so an interrupted run is planned again
 * from the records.
 */
#include "service/policykeeper.h"

#include <vector>

#include "service/policyplan.h"

namespace mgsvc {

const wchar_t kPolicyRoot[] = L"SOFTWARE\\Policies";

std::wstring PolicyRecordPath() { return std::wstring(kServiceKey) + L"\\Policies"; }

namespace {

// A record's name: the key, a backslash, the value's name (none for a key we made).
std::string RecordName(const PolicyPlace& p) { return p.key + "\\" + p.name; }

// Splits at the last backslash: "A\B\Name" gives key "A\B" and name "Name", and a key record
// "A\B\" gives key "A\B" with an empty name. A name with no backslash, or one starting with it, is
// skipped.
bool PlaceOf(const std::string& recordName, PolicyPlace* p) {
  const size_t cut = recordName.rfind('\\');
  if (cut == std::string::npos || cut == 0) return false;
  p->key = recordName.substr(0, cut);
  p->name = recordName.substr(cut + 1);
  return true;
}

class PolicyRegistry {
 public:
  explicit PolicyRegistry(const std::wstring& root) : root_(root) {}

  std::wstring Path(const std::string& key) const { return root_ + L"\\" + WideFromUtf8(key); }

  PolicyData Read(const PolicyPlace& p) const {
    HKEY key;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path(p.key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
    // A key that is not there holds nothing, which the plan treats as free to write.
    if (rc == ERROR_FILE_NOT_FOUND) return PolicyData();
    if (rc != ERROR_SUCCESS) return PolicyData{PolicyData::kOther, "", 0};  // unknown: never taken for ours
    PolicyData d = ReadValue(key, WideFromUtf8(p.name));
    RegCloseKey(key);
    return d;
  }

  bool KeyExists(const std::string& key) const {
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
      return false;
    RegCloseKey(k);
    return true;
  }

  // The key with every level below the root that is missing made, each
  // recorded before it is made.
  HKEY Open(const std::string& key, CRecordKey& records) const {
    // Walks the levels from the top: for "A\B\C" it checks "A", then "A\B", then "A\B\C". A crash
    // between recording a level and making it leaves a record of a missing key, which
    // RemoveKeyIfEmpty passes over.
    size_t at = 0;
    while (true) {
      const size_t cut = key.find('\\', at);
      const std::string level = key.substr(0, cut);
      if (!KeyExists(level)) {
        if (!records.Write(level + "\\", PolicyData())) return nullptr;
        HKEY made;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path(level).c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            nullptr, &made, nullptr) != ERROR_SUCCESS) {
          records.Remove(level + "\\");
          return nullptr;
        }
        RegCloseKey(made);
      }
      if (cut == std::string::npos) break;
      at = cut + 1;
    }
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path(key).c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) !=
        ERROR_SUCCESS)
      return nullptr;
    return k;
  }

  bool Remove(const PolicyPlace& p) const {
    HKEY key;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path(p.key).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    const LONG e = RegDeleteValueW(key, WideFromUtf8(p.name).c_str());
    RegCloseKey(key);
    return e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND;
  }

  // A key we made goes only when nothing is left in it: no value, no subkey.
  void RemoveKeyIfEmpty(const std::string& keyName) const {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path(keyName).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
      return;
    // The counts start at 1, so a failed query never looks like an empty key.
    DWORD subkeys = 1, values = 1;
    const bool read = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                       nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (read && subkeys == 0 && values == 0) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Path(keyName).c_str(), KEY_WOW64_64KEY, 0);
  }

 private:
  std::wstring root_;
};

}  // namespace

bool CPolicyKeeper::Apply(bool names, bool safeSearch) {
  std::vector<CRecordKey::Entry> stored;
  if (!records_.ReadAll(&stored)) return false;
  std::vector<PolicyEntry> records;
  for (const CRecordKey::Entry& e : stored) {
    PolicyEntry r;
    if (PlaceOf(e.name, &r.place)) {
      r.data = e.data;
      records.push_back(r);
    }
  }
  const PolicyRegistry registry(root_);
  std::vector<PolicyEntry> current;
  // Reads each place once: key records (empty name) are skipped, and so is a recorded place that
  // is also a browser place.
  auto look = [&](const PolicyPlace& p) {
    if (p.name.empty()) return;
    for (const PolicyEntry& c : current)
      if (c.place == p) return;
    current.push_back(PolicyEntry{p, registry.Read(p)});
  };
  for (const PolicyValue& v : BrowserPolicies()) look(v.place);
  for (const PolicyEntry& r : records) look(r.place);

  bool ok = true;
  // A failed step clears ok, but the remaining steps still run.
  for (const PolicyStep& s : PlanPolicies(names, safeSearch, current, records)) {
    switch (s.kind) {
      case PolicyStep::kWrite: {
        if (!records_.Write(RecordName(s.place), s.data)) {
          ok = false;
          break;
        }
        HKEY key = registry.Open(s.place.key, records_);
        const bool written = key && WriteValue(key, WideFromUtf8(s.place.name), s.data);
        if (key) RegCloseKey(key);
        // Not written: the record must not claim a value someone else may set.
        if (!written) {
          records_.Remove(RecordName(s.place));
          ok = false;
        }
        break;
      }
      case PolicyStep::kRemove:
        // The record is dropped only once the value is gone; a failed delete keeps it, so the next
        // Apply plans the removal again.
        if (registry.Remove(s.place))
          ok = records_.Remove(RecordName(s.place)) && ok;
        else
          ok = false;
        break;
      case PolicyStep::kForget:
        ok = records_.Remove(RecordName(s.place)) && ok;
        break;
      case PolicyStep::kRemoveKey:
        // A key with anything left in it stays, yet its record is dropped either way.
        registry.RemoveKeyIfEmpty(s.place.key);
        ok = records_.Remove(RecordName(s.place)) && ok;
        break;
    }
  }
  return ok;
}

bool CPolicyKeeper::RemoveAll() {
  // With nothing wanted, every recorded value is removed or forgotten and every recorded key is
  // planned for removal. The record key itself goes only if no record is left.
  if (!Apply(false, false)) return false;
  std::vector<CRecordKey::Entry> left;
  if (!records_.ReadAll(&left)) return false;
  return left.empty() ? records_.RemoveAll() : false;
}

}  // namespace mgsvc
