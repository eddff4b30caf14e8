// A lookup judged by the engine exactly as the filter library judges a DNS
// query its host sends to port 53: a blocked name is answered "no such
// name", an HTTPS or SVCB lookup the rules hold back "no records", a search
// engine's name is asked as its locked safe name, and the rest goes to the
// upstream servers. A block that names no name (the time window) refuses
// the lookup, as the library fails the send.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "filter/engine.h"
#include "resolver/dnswire.h"

namespace qv {

enum class LookupAction { kForward, kAnswer, kAskInstead };

struct LookupDecision {
  LookupAction action = LookupAction::kForward;
  std::string answer;        // kAnswer: the whole answer
  const char* safeName = nullptr;  // kAskInstead: the name to ask instead
  Verdict verdict;
};

// The query (data, n), read into q, judged at local time now by rules,
// one account's of the engine (Engine::RulesFor; null: the default
// profile's).
LookupDecision JudgeLookup(const Engine& engine, const RuleSet* rules, const uint8_t* data, size_t n,
                           const ClientQuery& q, const LocalTime& now);

}  // namespace qv
