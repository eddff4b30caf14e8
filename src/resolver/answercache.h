// Upstream answers kept for their TTL, keyed by the question's name, type
// and class (and the EDNS bits that change what a server answers: DO, CD,
// whether EDNS was spoken). "No such name" and "no records" are kept for
// the SOA's minimum that came with them, and not without one. The least
// recently used answer goes when the cache is full. Time is given by the
// caller, in milliseconds of a steady clock.
//
// Each answer is one allocation (its TTLs' offsets, its key, its bytes) and
// one node of the index: a cache of ten thousand answers holds about two
// megabytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "resolver/dnswire.h"

namespace qv {

class AnswerCache {
 public:
  // No answer is kept longer than this, whatever its TTL says.
  static constexpr uint32_t kMaxTtl = 86400;

  explicit AnswerCache(size_t maxEntries) : max_(maxEntries ? maxEntries : 1) {}
  ~AnswerCache() = default;
  AnswerCache(const AnswerCache&) = delete;
  AnswerCache& operator=(const AnswerCache&) = delete;

  // The key of a question asked with these bits; the second form writes
  // it over *key, so that a buffer kept for it is used again.
  static std::string Key(const WireQuestion& q, bool edns, bool dnssecOk, bool checkingDisabled);
  static void Key(const WireQuestion& q, bool edns, bool dnssecOk, bool checkingDisabled, std::string* key);

  // Keeps answer (data, n), read into a, under key when it may be kept:
  // a whole answer (not truncated) with a TTL above 0, or a negative one
  // with its SOA. Anything else is not kept, and an older one stays.
  void Store(std::string_view key, const uint8_t* data, size_t n, const UpstreamAnswer& a, uint64_t nowMs);

  struct Hit {
    const uint8_t* answer = nullptr;
    size_t length = 0;
    const uint8_t* ttlOffsets = nullptr;  // ttlCount offsets of two bytes, in the host's order
    size_t ttlCount = 0;
    uint32_t age = 0;  // whole seconds since it was kept
    uint64_t tag = 0;  // the caller's (SetTag), 0 until set
    void* entry = nullptr;  // for SetTag
  };
  // The answer under key while its time lasts; an expired one is dropped.
  // The hit's bytes stay valid until the next Store or Find.
  bool Find(std::string_view key, uint64_t nowMs, Hit* hit);
  // A number kept with the answer of a hit (still valid) until it is
  // stored again.
  void SetTag(const Hit& hit, uint64_t tag);

  size_t size() const { return index_.size(); }
  size_t bytes() const { return bytes_; }  // of the answers kept
  void Clear();

 private:
  struct Entry {
    std::unique_ptr<uint8_t[]> blob;  // the offsets, the key, the answer
    uint16_t ttlCount = 0, keyLength = 0, answerLength = 0;
    uint64_t tag = 0;
    uint64_t storedMs = 0, expiresMs = 0;
    Entry* newer = nullptr;  // the list of use, most recent at head_
    Entry* older = nullptr;
    std::string_view Key() const {
      return std::string_view(reinterpret_cast<const char*>(blob.get()) + 2 * ttlCount, keyLength);
    }
  };
  void Unlink(Entry* e);
  void PushFront(Entry* e);
  void Erase(Entry* e);

  // Keyed by a view of the entry's own key: the nodes never move.
  std::unordered_map<std::string_view, Entry> index_;
  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
  size_t max_;
  size_t bytes_ = 0;
};

}  // namespace qv
