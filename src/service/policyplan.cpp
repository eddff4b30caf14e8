/*
 * Decides which policy values to write, remove or stop tracking, and which keys made earlier to
 * delete. It works from the rules, from what each place holds now and from what the records say
 * was written. BrowserPolicies builds the fixed list of values once. PlanPolicies walks that list,
 * then the records whose names are not in it, then the key records, and returns steps the caller
 * performs in that order.
 */
#include "service/policyplan.h"

#include <algorithm>

namespace mgsvc {
namespace {

const PolicyEntry* Find(const std::vector<PolicyEntry>& entries, const PolicyPlace& place) {
  for (const PolicyEntry& e : entries)
    if (e.place == place) return &e;
  return nullptr;
}

PolicyStep Step(PolicyStep::Kind kind, const PolicyPlace& place, const PolicyData& data = PolicyData()) {
  PolicyStep s;
  s.kind = kind;
  s.place = place;
  s.data = data;
  return s;
}

// Whether key is place's key or one of its parents.
bool Holds(const std::string& key, const std::string& inner) {
  // The backslash check keeps "A\Bc" from counting as inside "A\B".
  return inner == key || (inner.size() > key.size() && inner.compare(0, key.size(), key) == 0 && inner[key.size()] == '\\');
}

}  // namespace

PolicyData PolicyData::Text(const std::string& t) {
  PolicyData d;
  d.kind = kText;
  d.text = t;
  return d;
}

PolicyData PolicyData::Number(uint32_t n) {
  PolicyData d;
  d.kind = kNumber;
  d.number = n;
  return d;
}

const std::vector<PolicyValue>& BrowserPolicies() {
  // Built on the first call and shared after that; this order is the order in which writes and
  // removals are planned.
  static const std::vector<PolicyValue> values = [] {
    std::vector<PolicyValue> v;
    // Brave reads Chrome's policy names under its own key.
    const char* const chromium[] = {"Google\\Chrome", "Microsoft\\Edge", "BraveSoftware\\Brave"};
    for (const char* key : chromium) {
      v.push_back({{key, "DnsOverHttpsMode"}, PolicyData::Text("off"), false});
      v.push_back({{key, "ForceGoogleSafeSearch"}, PolicyData::Number(1), true});
      v.push_back({{key, "ForceYouTubeRestrict"}, PolicyData::Number(2), true});  // 2: strict
    }
    v.push_back({{"Microsoft\\Edge", "ForceBingSafeSearch"}, PolicyData::Number(2), true});  // 2: strict
    v.push_back({{"Mozilla\\Firefox\\DNSOverHTTPS", "Enabled"}, PolicyData::Number(0), false});
    v.push_back({{"Mozilla\\Firefox\\DNSOverHTTPS", "Locked"}, PolicyData::Number(1), false});
    return v;
  }();
  return values;
}

std::vector<PolicyStep> PlanPolicies(bool names, bool safeSearch, const std::vector<PolicyEntry>& current,
                                     const std::vector<PolicyEntry>& records) {
  std::vector<PolicyStep> steps;
  static const PolicyEntry kNothing;
  auto now = [&current](const PolicyPlace& p) -> const PolicyData& {
    const PolicyEntry* e = Find(current, p);
    return e ? e->data : kNothing.data;
  };
  std::vector<std::string> keysInUse;  // keys that keep a value of ours after the steps

  for (const PolicyValue& v : BrowserPolicies()) {
    // Example: with names on and safeSearch off, the DNS over HTTPS values are wanted and the safe
    // search ones are not, so a recorded safe search value is removed or forgotten.
    const bool wanted = names && (!v.safeSearch || safeSearch);
    const PolicyEntry* record = Find(records, v.place);
    const PolicyData& has = now(v.place);
    if (wanted) {
      // A place holding something we have no record of falls through every branch: it is left
      // alone, and its key does not count as in use.
      if (has.kind == PolicyData::kNone || (record && has == record->data && has != v.data)) {
        // Free, or ours of an earlier build with another value.
        steps.push_back(Step(PolicyStep::kWrite, v.place, v.data));
        keysInUse.push_back(v.place.key);
      } else if (record && has == v.data && record->data == v.data) {
        keysInUse.push_back(v.place.key);
      } else if (record) {
        steps.push_back(Step(PolicyStep::kForget, v.place));  // changed by someone else
      }
    } else if (record) {
      // Removed only while it still holds what we wrote; otherwise only the record goes.
      steps.push_back(Step(has == record->data ? PolicyStep::kRemove : PolicyStep::kForget, v.place));
    }
  }
  // Values recorded under names this build no longer writes.
  for (const PolicyEntry& r : records) {
    // Key records are handled below.
    if (r.place.name.empty()) continue;
    bool known = false;
    for (const PolicyValue& v : BrowserPolicies()) known = known || v.place == r.place;
    if (!known) steps.push_back(Step(now(r.place) == r.data ? PolicyStep::kRemove : PolicyStep::kForget, r.place));
  }
  // Keys we made that no value of ours needs any more, deepest first.
  std::vector<PolicyPlace> keys;
  for (const PolicyEntry& r : records) {
    if (!r.place.name.empty()) continue;
    bool used = false;
    // A key record stays while any value of ours is kept in that key or below it.
    for (const std::string& k : keysInUse) used = used || Holds(r.place.key, k);
    if (!used) keys.push_back(r.place);
  }
  // A child key's name is longer than its parent's, so longest first removes "A\B\C" before "A\B"
  // before "A".
  std::sort(keys.begin(), keys.end(),
            [](const PolicyPlace& a, const PolicyPlace& b) { return a.key.size() > b.key.size(); });
  for (const PolicyPlace& k : keys) steps.push_back(Step(PolicyStep::kRemoveKey, k));
  return steps;
}

}  // namespace mgsvc
