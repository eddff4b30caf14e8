// The answer cache under a sequence of stores and lookups the bytes give:
// each step is a byte of what to do, a byte of time to pass, then for a
// store an answer's length (one byte) and bytes. Whatever it is fed, a
// lookup finds only what was stored under that key and has not run out,
// with the tag last set on it since it was stored (0 before), and the
// cache never holds more than it may.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "resolver/answercache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMax = 4;
  qv::AnswerCache cache(kMax);
  std::map<std::string, std::string> stored;  // the last answer kept under each key
  std::map<std::string, uint64_t> tags;       // and its tag
  uint64_t now = 0;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t op = data[at], step = data[at + 1];
    at += 2;
    now += uint64_t{step} * 250;
    if (op & 1) {
      if (at >= size) break;
      const size_t want = data[at++];
      const size_t n = want < size - at ? want : size - at;
      qv::UpstreamAnswer a;
      if (qv::ReadUpstreamAnswer(data + at, n, &a)) {
        const std::string key = qv::AnswerCache::Key(a.question, op & 2, op & 4, op & 8);
        cache.Store(key, data + at, n, a, now);
        const std::string fresh(reinterpret_cast<const char*>(data + at), n);
        qv::AnswerCache::Hit hit;
        if (cache.Find(key, now, &hit)) {
          // Kept now, or (when this one may not be kept) the one before.
          auto before = stored.find(key);
          const std::string got(reinterpret_cast<const char*>(hit.answer), hit.length);
          if (got != fresh && (before == stored.end() || got != before->second)) __builtin_trap();
          // Surely the new one: no tag yet; surely the old one: its tag.
          if ((before == stored.end() || got != before->second) && hit.tag != 0) __builtin_trap();
          if (got != fresh && hit.tag != tags[key]) __builtin_trap();
          stored[key] = got;
          tags[key] = hit.tag;
        }
      }
      at += n;
    } else {
      // A lookup of one of the keys seen so far (or none).
      if (stored.empty()) continue;
      auto it = stored.begin();
      std::advance(it, op % stored.size());
      qv::AnswerCache::Hit hit;
      if (cache.Find(it->first, now, &hit)) {
        if (std::string(reinterpret_cast<const char*>(hit.answer), hit.length) != it->second) __builtin_trap();
        if (hit.tag != tags[it->first]) __builtin_trap();
        if (op & 2) {
          cache.SetTag(hit, uint64_t{step} + 1);
          tags[it->first] = uint64_t{step} + 1;
        }
      }
    }
    if (cache.size() > kMax) __builtin_trap();
  }
  return 0;
}
