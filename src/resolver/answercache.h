// Upstream answers kept for their TTL, keyed by the question's name, type
// and class (and the EDNS bits that change what a server answers: DO, CD,
// whether EDNS was spoken). "No such name" and "no records" are kept for
// the SOA's minimum that came with them, and not without one. The least
// recently used answer goes when the cache is full. Time is given by the
// caller, in milliseconds of a steady clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "resolver/dnswire.h"

namespace qv {

class AnswerCache {
 public:
  // No answer is kept longer than this, whatever its TTL says.
  static constexpr uint32_t kMaxTtl = 86400;

  explicit AnswerCache(size_t maxEntries) : max_(maxEntries ? maxEntries : 1) {}

  // The key of a question asked with these bits.
  static std::string Key(const WireQuestion& q, bool edns, bool dnssecOk, bool checkingDisabled);

  // Keeps answer (data, n), read into a, under key when it may be kept:
  // a whole answer (not truncated) with a TTL above 0, or a negative one
  // with its SOA. Anything else is not kept, and an older one stays.
  void Store(const std::string& key, const uint8_t* data, size_t n, const UpstreamAnswer& a, uint64_t nowMs);

  struct Hit {
    const std::string* answer = nullptr;
    const std::vector<uint16_t>* ttlOffsets = nullptr;
    uint32_t age = 0;  // whole seconds since it was kept
  };
  // The answer under key while its time lasts; an expired one is dropped.
  bool Find(const std::string& key, uint64_t nowMs, Hit* hit);

  size_t size() const { return index_.size(); }
  size_t bytes() const { return bytes_; }
  void Clear();

 private:
  struct Entry {
    std::string key;
    std::string answer;
    std::vector<uint16_t> ttlOffsets;
    uint64_t storedMs = 0;
    uint64_t expiresMs = 0;
  };
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t max_;
  size_t bytes_ = 0;
};

}  // namespace qv
