// The lookups sent to upstream servers and awaiting their answers. Each
// goes out under an id of its own, drawn at random and unused by any other
// awaited lookup, so that an answer is taken only when its id, its question
// and the server it came from all match one that was sent (a forged answer
// must guess the id and the source port). Time is given by the caller.
// The question is kept as a 64-bit hash of it, so that thousands of
// awaited lookups stay small; the caller holds the question itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "resolver/dnswire.h"

namespace qv {

class UpstreamTable {
 public:
  // Lookups awaited at once; a lookup beyond them is not sent. A home's
  // lookups in flight are a few dozen; a silent upstream under load would
  // otherwise pile up tens of thousands, each held for seconds.
  static constexpr size_t kMaxAwaited = 1024;
  using Random = uint32_t (*)(void* ctx);

  UpstreamTable(Random random, void* ctx) : random_(random), ctx_(ctx) {}

  // Records a lookup of question sent to server number upstream for the
  // caller's token, awaited until deadlineMs; *id gets its fresh id. False
  // when the table is full.
  bool Add(uint64_t token, size_t upstream, const WireQuestion& question, uint64_t deadlineMs, uint16_t* id);

  // The token of the lookup an answer from server upstream with this id and
  // question (by its hash) answers, which is then no longer awaited. False
  // for an answer that matches none (late, forged, or from another server).
  bool Match(uint16_t id, size_t upstream, const WireQuestion& question, uint64_t* token);

  // Forgets the lookup sent under id (its token found another way).
  void Remove(uint16_t id);

  // The tokens whose deadline has come, no longer awaited.
  void Expired(uint64_t nowMs, std::vector<uint64_t>* tokens);

  size_t size() const { return awaited_.size(); }
  // Gives back the room of a burst that is over (a map keeps its largest
  // bucket array otherwise).
  void Shrink() {
    if (awaited_.bucket_count() > 1024 && awaited_.size() * 8 < awaited_.bucket_count()) awaited_.rehash(0);
  }

  // FNV-1a over the question's lowered name, type and class.
  static uint64_t QuestionHash(const WireQuestion& q);

 private:
  struct Awaited {
    uint64_t token = 0;
    size_t upstream = 0;
    uint64_t question = 0;  // QuestionHash
    uint64_t deadlineMs = 0;
  };
  std::unordered_map<uint16_t, Awaited> awaited_;
  Random random_;
  void* ctx_;
  uint64_t earliestMs_ = UINT64_MAX;  // no deadline comes before this
};

}  // namespace qv
