/*
 * Ties each answer from an upstream server back to the caller's lookup through a map keyed by the
 * lookup's 16-bit id. Add draws a free id and stores the token, server index, question hash and
 * deadline. Match or Remove end an entry early, and Expired sweeps out entries whose deadline has
 * passed. earliestMs_ is a lower bound on the stored deadlines, which lets Expired return without
 * walking the map.
 */
#include "resolver/upstreamtable.h"

namespace qv {

uint64_t UpstreamTable::QuestionHash(const WireQuestion& q) {
  // These are FNV-1a's 64-bit offset basis and prime. Type and class are fed in high byte first,
  // so all 16 bits of each count.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint8_t c) { h = (h ^ c) * 1099511628211ull; };
  for (size_t i = 0; i < q.nameLength; ++i) mix(q.name[i]);
  mix(static_cast<uint8_t>(q.type >> 8)), mix(static_cast<uint8_t>(q.type));
  mix(static_cast<uint8_t>(q.klass >> 8)), mix(static_cast<uint8_t>(q.klass));
  return h;
}

bool UpstreamTable::Add(uint64_t token, size_t upstream, const WireQuestion& question, uint64_t deadlineMs,
                        uint16_t* id) {
  if (awaited_.size() >= kMaxAwaited) return false;
  // At most a quarter of the ids are taken: a few draws find a free one.
  uint16_t pick = 0;
  for (;;) {
    // Only the low 16 bits of the 32-bit draw become the id.
    pick = static_cast<uint16_t>(random_(ctx_));
    if (awaited_.find(pick) == awaited_.end()) break;
  }
  Awaited& a = awaited_[pick];
  a.token = token;
  a.upstream = upstream;
  a.question = QuestionHash(question);
  a.deadlineMs = deadlineMs;
  if (deadlineMs < earliestMs_) earliestMs_ = deadlineMs;
  *id = pick;
  return true;
}

bool UpstreamTable::Match(uint16_t id, size_t upstream, const WireQuestion& question, uint64_t* token) {
  auto found = awaited_.find(id);
  if (found == awaited_.end()) return false;
  const Awaited& a = found->second;
  if (a.upstream != upstream || a.question != QuestionHash(question)) return false;
  *token = a.token;
  awaited_.erase(found);
  return true;
}

void UpstreamTable::Remove(uint16_t id) { awaited_.erase(id); }

void UpstreamTable::Expired(uint64_t nowMs, std::vector<uint64_t>* tokens) {
  // Match and Remove never raise earliestMs_, so it can only be too low. That costs a needless
  // sweep but never a missed expiry.
  if (nowMs < earliestMs_) return;
  earliestMs_ = UINT64_MAX;
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    if (it->second.deadlineMs <= nowMs) {
      tokens->push_back(it->second.token);
      it = awaited_.erase(it);
    } else {
      if (it->second.deadlineMs < earliestMs_) earliestMs_ = it->second.deadlineMs;
      ++it;
    }
  }
}

}  // namespace qv
