/*
 * Keeps DNS answers in an unordered_map whose keys are views into each entry's own blob. An
 * intrusive doubly linked list orders the same entries by use, most recent at head_ and least
 * recent at tail_. Store replaces any entry under the same key, then evicts from tail_ until there
 * is room. Find moves a hit to the front and drops an expired one. Erase keeps the list, the map
 * and bytes_ in step. A Hit points into the entry's blob, so any later Store or Find that erases
 * that entry invalidates it.
 */
#include "resolver/answercache.h"

#include <cstring>

namespace qv {

std::string AnswerCache::Key(const WireQuestion& q, bool edns, bool dnssecOk, bool checkingDisabled) {
  std::string key;
  Key(q, edns, dnssecOk, checkingDisabled, &key);
  return key;
}

// The key is the lowered wire name followed by five bytes: type and class, both big-endian, then a
// flag byte (EDNS 1, DO 2, CD 4). For example, type 1, class 1, with EDNS and DO set, ends 00 01
// 00 01 03.
void AnswerCache::Key(const WireQuestion& q, bool edns, bool dnssecOk, bool checkingDisabled, std::string* key) {
  const char tail[5] = {static_cast<char>(q.type >> 8), static_cast<char>(q.type & 0xff),
                        static_cast<char>(q.klass >> 8), static_cast<char>(q.klass & 0xff),
                        static_cast<char>((edns ? 1 : 0) | (dnssecOk ? 2 : 0) | (checkingDisabled ? 4 : 0))};
  key->assign(reinterpret_cast<const char*>(q.name), q.nameLength);
  key->append(tail, sizeof tail);
}

// When e is at either end of the list, head_ or tail_ moves past it instead of a neighbour's
// pointer.
void AnswerCache::Unlink(Entry* e) {
  if (e->newer) e->newer->older = e->older;
  else head_ = e->older;
  if (e->older) e->older->newer = e->newer;
  else tail_ = e->newer;
  e->newer = e->older = nullptr;
}

void AnswerCache::PushFront(Entry* e) {
  e->older = head_;
  e->newer = nullptr;
  if (head_) head_->newer = e;
  head_ = e;
  if (!tail_) tail_ = e;
}

// The entry is unlinked first, so no neighbour keeps a pointer to it. Erasing the map node frees
// the blob that its key view points into.
void AnswerCache::Erase(Entry* e) {
  Unlink(e);
  bytes_ -= e->answerLength;
  auto it = index_.find(e->Key());
  if (it != index_.end()) index_.erase(it);  // the entry, and the key its view showed, go
}

void AnswerCache::Store(std::string_view key, const uint8_t* data, size_t n, const UpstreamAnswer& a,
                        uint64_t nowMs) {
  if (a.truncated() || !data || n < kDnsHeaderBytes || n > kMaxDnsMessage || key.size() > 0xFFFF) return;
  uint32_t ttl = 0;
  // Only NXDOMAIN, or NOERROR with no answer records, counts as negative. Any other rcode, such as
  // SERVFAIL, keeps ttl at 0 and is not stored. So is a positive answer without hasTtl.
  const bool negative = a.rcode == kRcodeNxDomain || (a.rcode == kRcodeNoError && a.answers == 0);
  if (negative) {
    if (!a.hasSoa) return;
    ttl = a.negativeTtl;
  } else if (a.rcode == kRcodeNoError && a.hasTtl) {
    ttl = a.minTtl;
  }
  // The count must fit the uint16_t ttlCount.
  if (ttl == 0 || a.ttlOffsets.size() > 0xFFFF) return;
  if (ttl > kMaxTtl) ttl = kMaxTtl;

  // The old entry under this key goes before eviction, so a replacement does not push out another
  // answer. The eviction loop leaves at most max_ - 1 entries before the new one is added.
  auto found = index_.find(key);
  if (found != index_.end()) Erase(&found->second);
  while (index_.size() >= max_ && tail_) Erase(tail_);

  Entry e;
  e.ttlCount = static_cast<uint16_t>(a.ttlOffsets.size());
  e.keyLength = static_cast<uint16_t>(key.size());
  e.answerLength = static_cast<uint16_t>(n);
  // Blob layout: the offsets, then the key, then the answer. With 3 TTLs, a 17-byte key and a
  // 100-byte answer, that is 123 bytes, with the key at 6 and the answer at 23.
  e.blob.reset(new uint8_t[2 * e.ttlCount + key.size() + n]);
  uint8_t* p = e.blob.get();
  if (e.ttlCount) memcpy(p, a.ttlOffsets.data(), 2 * e.ttlCount);
  memcpy(p + 2 * e.ttlCount, key.data(), key.size());
  memcpy(p + 2 * e.ttlCount + key.size(), data, n);
  e.storedMs = nowMs;
  // For example, a ttl of 300 stored at nowMs 1000 expires at 301000.
  e.expiresMs = nowMs + uint64_t{ttl} * 1000;
  const std::string_view view = e.Key();  // into the blob, which the move keeps where it is
  auto placed = index_.emplace(view, std::move(e));
  PushFront(&placed.first->second);
  bytes_ += n;
}

bool AnswerCache::Find(std::string_view key, uint64_t nowMs, Hit* hit) {
  auto found = index_.find(key);
  if (found == index_.end()) return false;
  Entry* e = &found->second;
  // An entry is a miss from its expiry millisecond on, and it is freed on the spot.
  if (nowMs >= e->expiresMs) {
    Erase(e);
    return false;
  }
  Unlink(e);
  PushFront(e);
  const uint8_t* p = e->blob.get();
  hit->ttlOffsets = p;
  hit->ttlCount = e->ttlCount;
  hit->answer = p + 2 * e->ttlCount + e->keyLength;
  hit->length = e->answerLength;
  // A clock that went back (it should not: a steady one) ages nothing.
  hit->age = nowMs > e->storedMs ? static_cast<uint32_t>((nowMs - e->storedMs) / 1000) : 0;
  hit->tag = e->tag;
  hit->entry = e;
  return true;
}

void AnswerCache::SetTag(const Hit& hit, uint64_t tag) {
  if (hit.entry) static_cast<Entry*>(hit.entry)->tag = tag;
}

// Destroying the map nodes frees every blob, so the list pointers are only reset here.
void AnswerCache::Clear() {
  index_.clear();
  head_ = tail_ = nullptr;
  bytes_ = 0;
}

}  // namespace qv
