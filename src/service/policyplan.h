// The browsers' managed policies that keep them on the computer's resolver:
// their own DNS over HTTPS off while a name rule is on, their safe search
// forced while the adult filter is. Which values to write and which to
// remove, over plain data: we remove only a value we wrote that still holds
// what we wrote, and never write over a value someone else set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mgsvc {

// A registry value as read or written: a text (REG_SZ), a number
// (REG_DWORD), another type, or none.
struct PolicyData {
  enum Kind { kNone, kText, kNumber, kOther };
  Kind kind = kNone;
  std::string text;
  uint32_t number = 0;
  bool operator==(const PolicyData& o) const {
    return kind == o.kind && (kind != kText || text == o.text) && (kind != kNumber || number == o.number);
  }
  bool operator!=(const PolicyData& o) const { return !(*this == o); }
  static PolicyData Text(const std::string& t);
  static PolicyData Number(uint32_t n);
};

// Where a value lies: a key below the machine's policy root
// (SOFTWARE\Policies), "Google\Chrome", and a value name. An empty name
// stands for the key itself, made by us.
struct PolicyPlace {
  std::string key;
  std::string name;
  bool operator==(const PolicyPlace& o) const { return key == o.key && name == o.name; }
};

struct PolicyValue {
  PolicyPlace place;
  PolicyData data;
  bool safeSearch = false;  // written for the adult filter; the rest for any name rule
};

// Every value we write, browser by browser.
const std::vector<PolicyValue>& BrowserPolicies();

// What we wrote, as recorded; and what a place holds now.
struct PolicyEntry {
  PolicyPlace place;
  PolicyData data;
};

struct PolicyStep {
  enum Kind {
    kWrite,          // record `data` at place, then write it (a failed write drops the record)
    kRemove,         // remove the value, then its record
    kForget,         // drop the record only: the value is someone else's now
    kRemoveKey,      // remove the key we made when nothing is left in it, and forget it
  };
  Kind kind = kWrite;
  PolicyPlace place;
  PolicyData data;
};

// names: a name rule is on in some profile; safeSearch: the adult filter
// is. current holds what each place of BrowserPolicies() and of records
// has now (a place not given has nothing). Keys made by us are recorded by
// the shell as it makes them (entries with an empty name); they go, deepest
// first, once none of our values is wanted in them.
std::vector<PolicyStep> PlanPolicies(bool names, bool safeSearch, const std::vector<PolicyEntry>& current,
                                     const std::vector<PolicyEntry>& records);

}  // namespace mgsvc
