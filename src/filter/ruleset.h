// One profile's rules as the engine holds them: the settings of one set of
// rules (time window, program and chat rules, the parent's sites, the
// content filters), built once per load and read by every decision of the
// accounts that follow the profile.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/budgetrule.h"
#include "filter/engine.h"
#include "filter/programidentity.h"
#include "filter/sitelists.h"
#include "filter/stringtable.h"

namespace qv {

// Whether the NUL-ended path equals raw (which holds no NUL); reads path
// no further than its end or the first byte that differs.
inline bool SamePath(const std::string& raw, const char* path) {
  const char* r = raw.c_str();
  size_t i = 0;
  while (r[i] && r[i] == path[i]) ++i;
  return r[i] == '\0' && path[i] == '\0';
}

// Whether n bytes at a and b are equal, 8 at a time; the last word ends
// at the end and may overlap the one before.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n < 8) return memcmp(a, b, n) == 0;
  for (size_t i = 0;; i += 8) {
    const size_t at = i + 8 <= n ? i : n - 8;
    uint64_t x, y;
    memcpy(&x, a + at, 8);
    memcpy(&y, b + at, 8);
    if (x != y) return false;
    if (at + 8 == n) return true;
  }
}

struct RuleSet {
  // What a rule set is made of.
  enum class Kind {
    kAll,         // every rule of the profile
    kNamesOnly,   // a system account's: the adult filter with its ways round and
                  // safe search, and the parent's blocked and allowed sites
    kUnfiltered,  // not filtered: nothing is judged
  };

  // From one profile's rule lines (keys bare, as ProfileRulesText gives
  // them), UTF-8. Null or empty: no rule on.
  void Load(const char* text, Kind kind, const Environment& env, std::shared_ptr<const FilterLists> lists);

  bool unfiltered = false;
  bool timeLimit = false;
  int start[7] = {}, end[7] = {};  // seconds of the day, Monday first
  bool programFilter = false;
  bool allowList = false;
  StringTable programs;
  std::vector<std::string> chatNames;  // lower case
  ProductSet forbiddenProducts;  // of the listed files, "forbidden" list only
  IdentifyFn identify = nullptr;
  bool adult = false;
  bool nameScored = true;              // false: the low degree, the lists alone
  int nameLimit = 0;                   // a name's score that blocks
  int keywordLimit = 0;                // a request's keyword score that blocks
  bool popup = false, flash = false, video = false;
  // The daily budget and the programs' own minutes (never a system
  // account's), and whether visited sites are recorded.
  bool timeRules = false;
  TimeBudget budget;
  ProgramBudgets programBudgets;
  bool recordSites = false;
  std::string windowsPrefix;   // normalised, ending in '\'
  std::string controlProgram;  // normalised
  std::string (*longPath)(const std::string&) = nullptr;
  std::shared_ptr<const FilterLists> lists;

  bool ContentFilters() const { return adult || popup || flash || video; }

  // What these rules say of one program, worked out at its first decision:
  // the library asks for the same executable on every call, and normalising
  // and looking up its path costs more than the rest of a decision. Keyed
  // on the raw bytes, not the pointer, so a caller that reuses a buffer
  // still gets its own path's answer.
  struct ProgramAnswer {
    std::string raw;
    bool control = false;          // the control program: always allowed
    Reason reason = Reason::kNone;  // kProgram or kChat when those rules block it
    uint64_t key = 0;               // of the normalised path, as the record of time online keys it
  };
  ProgramAnswer Judge(const char* raw, size_t rawLen) const;
  // The answer for the program of c, from the slots or judged now (into
  // *spare when no slot is free); null when c names no program. The slots
  // are looked at here, in every decision; the rest is the first one's.
  const ProgramAnswer* AnswerFor(const Context& c, ProgramAnswer* spare) const {
    if (!c.programPath || !*c.programPath) return nullptr;
    const size_t known = c.programPathLength;
    for (auto& slot : answers) {
      const ProgramAnswer* a = slot.load(std::memory_order_acquire);
      if (!a) break;
      if (known ? a->raw.size() == known && SameBytes(a->raw.data(), c.programPath, known)
                : SamePath(a->raw, c.programPath))
        return a;
    }
    return JudgeAndKeep(c, spare);
  }
  const ProgramAnswer* JudgeAndKeep(const Context& c, ProgramAnswer* spare) const;
  // Answers are published once into a free slot and never changed; a
  // program beyond the slots is judged at each decision.
  static constexpr size_t kProgramSlots = 8;
  mutable std::atomic<const ProgramAnswer*> answers[kProgramSlots] = {};
  RuleSet() = default;
  RuleSet(const RuleSet&) = delete;
  RuleSet& operator=(const RuleSet&) = delete;
  ~RuleSet() {
    for (auto& a : answers) delete a.load();
  }
  // Last, after what every decision reads.
  SiteLists sites;  // the parent's own lists and the ticked chat programs' web versions
};

// The value of key in a settings text, "" when the key or its line end is
// missing: the first occurrence, as the control program reads it.
std::string SettingsValue(const char* text, const char* key);

}  // namespace qv
