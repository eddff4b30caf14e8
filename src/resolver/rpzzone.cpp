/*
 * Turns one account's name rules into the text of a Response Policy Zone. A Builder keeps one rule
 * per name in a sorted map, and the first Put for a name wins, so BuildRpzZone adds rules in
 * priority order: blocked and chat-web sites, then allowed sites, then the ticked lists, the
 * canary and the safe-search rewrites. Names IsZoneName rejects are counted as skipped. The map is
 * then written in name order after an SOA and an NS record.
 */
#include "resolver/rpzzone.h"

#include <map>

#include "filter/filterlists.h"
#include "filter/ruleset.h"
#include "filter/safesearch.h"
#include "filter/sitelists.h"

namespace qv {

namespace {

// kBlock and kPass also write a wildcard for every name under the name; kBlockExact covers the
// name alone.
enum class Policy { kBlock, kBlockExact, kPass, kRewrite };

struct Rule {
  Policy policy;
  std::string target;  // kRewrite
};

struct Builder {
  const SiteLists* sites = nullptr;
  std::map<std::string, Rule> rules;
  RpzCounts counts;

  // Without site lists every name has no marks, so Allowed is false and nothing is passed.
  uint16_t Marks(const std::string& name) const { return sites ? sites->Find(name.data(), name.size()) : 0; }
  // Whether the engine lets the name through before the rule in question:
  // it is an allowed site or under one (and not blocked by the parent).
  bool Allowed(const std::string& name) const {
    const uint16_t m = Marks(name);
    return (m & SiteLists::kAllowed) && !(m & (SiteLists::kBlocked | SiteLists::kChatWeb));
  }
  // The first rule written for a name holds: callers go in the walk's order.
  void Put(const std::string& name, Policy policy, const std::string& target = std::string()) {
    if (!IsZoneName(name)) {
      ++counts.skipped;
      return;
    }
    // emplace leaves an existing entry as it is, so a later Put for the same name is dropped.
    rules.emplace(name, Rule{policy, target});
  }
};

void PutSafe(void* ctx, const char* name, const char* safe) {
  Builder* b = static_cast<Builder*>(ctx);
  // Callback for ForEachSafeSearchName: a name at or under an allowed site gets no rewrite.
  if (!b->Allowed(name)) b->Put(name, Policy::kRewrite, safe);
}

}  // namespace

bool IsZoneName(const std::string& text) {
  // "a..b" fails at its second dot, and ".a" at its first, because the label before the dot is
  // empty.
  if (text.empty() || text.size() > 253) return false;
  size_t label = 0;
  for (char c : text) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  // A final dot leaves an empty last label, so "a." is rejected.
  return label > 0;
}

std::string BuildRpzZone(const RuleSet& rules, const std::string& zoneName, uint32_t serial, RpzCounts* counts) {
  struct {
    bool adult, popup, video;
    const SiteLists* sites;
    const FilterLists* lists;
  } r = {rules.adult, rules.popup, rules.video, &rules.sites, rules.lists.get()};
  // With everything off the zone holds only its SOA and NS records.
  if (rules.unfiltered) r = {false, false, false, nullptr, nullptr};
  Builder b;
  b.sites = r.sites;
  // The parent's blocked sites and ticked chat programs' web versions go
  // before all; then the allowed sites.
  if (r.sites) {
    r.sites->ForEach([&](const char* s, size_t n, uint16_t marks) {
      if (marks & (SiteLists::kBlocked | SiteLists::kChatWeb)) b.Put(std::string(s, n), Policy::kBlock);
    });
    r.sites->ForEach([&](const char* s, size_t n, uint16_t marks) {
      if (marks & SiteLists::kAllowed) {
        const std::string name(s, n);
        if (b.Allowed(name)) b.Put(name, Policy::kPass);
      }
    });
  }
  uint16_t listed = 0;
  // Adult filtering also turns on the VPN and DNS-over-HTTPS lists.
  if (r.adult) listed |= kListAdult | kListVpn | kListDoh;
  if (r.popup) listed |= kListPopup;
  if (r.video) listed |= kListVideo;
  if (r.lists && listed) {
    r.lists->ForEachDomain([&](const char* s, size_t n, uint16_t bits) {
      if (!(bits & listed)) return;
      const std::string name(s, n);
      if (!b.Allowed(name)) b.Put(name, Policy::kBlock);
    });
  }
  if (r.adult) {
    if (!b.Allowed(kDohCanary)) b.Put(kDohCanary, Policy::kBlockExact);
    ForEachSafeSearchName(PutSafe, &b);
  }

  std::string zone = zoneName;
  if (!zone.empty() && zone.back() == '.') zone.pop_back();
  std::string out;
  out.reserve(b.rules.size() * 48 + 512);
  out += "; Response policy zone of the filter's name rules.\n";
  out += "$ORIGIN " + zone + ".\n";
  out += "$TTL 300\n";
  out += "@ IN SOA localhost. hostmaster.localhost. " + std::to_string(serial) + " 3600 600 604800 300\n";
  out += "@ IN NS localhost.\n";
  for (const auto& entry : b.rules) {
    const std::string& name = entry.first;
    // The owner is name, a dot and the origin: with zone "rpz" (3 bytes) a name may have up to
    // 249.
    if (name.size() + zone.size() + 1 > 253) {
      ++b.counts.skipped;
      continue;
    }
    // The wildcard's owner must fit too: two bytes more.
    const bool wildcardFits = name.size() + zone.size() + 3 <= 253;
    switch (entry.second.policy) {
      case Policy::kBlock:
        out += name + " CNAME .\n";
        if (wildcardFits) out += "*." + name + " CNAME .\n";
        ++b.counts.blocked;
        break;
      case Policy::kBlockExact:
        out += name + " CNAME .\n";
        ++b.counts.blocked;
        break;
      case Policy::kPass:
        out += name + " CNAME rpz-passthru.\n";
        if (wildcardFits) out += "*." + name + " CNAME rpz-passthru.\n";
        ++b.counts.passed;
        break;
      case Policy::kRewrite:
        out += name + " CNAME " + entry.second.target + ".\n";
        ++b.counts.rewritten;
        break;
    }
  }
  if (counts) *counts = b.counts;
  return out;
}

}  // namespace qv
