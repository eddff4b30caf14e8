#include "resolver/answercache.h"

namespace qv {

std::string AnswerCache::Key(const WireQuestion& q, bool edns, bool dnssecOk, bool checkingDisabled) {
  std::string key;
  key.reserve(q.nameLength + 5);
  key.append(reinterpret_cast<const char*>(q.name), q.nameLength);
  key += static_cast<char>(q.type >> 8);
  key += static_cast<char>(q.type & 0xff);
  key += static_cast<char>(q.klass >> 8);
  key += static_cast<char>(q.klass & 0xff);
  key += static_cast<char>((edns ? 1 : 0) | (dnssecOk ? 2 : 0) | (checkingDisabled ? 4 : 0));
  return key;
}

void AnswerCache::Store(const std::string& key, const uint8_t* data, size_t n, const UpstreamAnswer& a,
                        uint64_t nowMs) {
  if (a.truncated() || !data || n < kDnsHeaderBytes) return;
  uint32_t ttl = 0;
  const bool negative = a.rcode == kRcodeNxDomain || (a.rcode == kRcodeNoError && a.answers == 0);
  if (negative) {
    if (!a.hasSoa) return;
    ttl = a.negativeTtl;
  } else if (a.rcode == kRcodeNoError && a.hasTtl) {
    ttl = a.minTtl;
  }
  if (ttl == 0) return;
  if (ttl > kMaxTtl) ttl = kMaxTtl;

  auto found = index_.find(key);
  if (found != index_.end()) {
    bytes_ -= found->second->answer.size();
    entries_.erase(found->second);
    index_.erase(found);
  }
  while (index_.size() >= max_) {
    Entry& last = entries_.back();
    bytes_ -= last.answer.size();
    index_.erase(last.key);
    entries_.pop_back();
  }
  entries_.emplace_front();
  Entry& e = entries_.front();
  e.key = key;
  e.answer.assign(reinterpret_cast<const char*>(data), n);
  e.ttlOffsets = a.ttlOffsets;
  e.storedMs = nowMs;
  e.expiresMs = nowMs + uint64_t{ttl} * 1000;
  bytes_ += n;
  index_.emplace(key, entries_.begin());
}

bool AnswerCache::Find(const std::string& key, uint64_t nowMs, Hit* hit) {
  auto found = index_.find(key);
  if (found == index_.end()) return false;
  auto it = found->second;
  // A clock that went back (it should not: a steady one) ages nothing.
  if (nowMs >= it->expiresMs) {
    bytes_ -= it->answer.size();
    entries_.erase(it);
    index_.erase(found);
    return false;
  }
  entries_.splice(entries_.begin(), entries_, it);
  hit->answer = &it->answer;
  hit->ttlOffsets = &it->ttlOffsets;
  hit->age = nowMs > it->storedMs ? static_cast<uint32_t>((nowMs - it->storedMs) / 1000) : 0;
  return true;
}

void AnswerCache::Clear() {
  entries_.clear();
  index_.clear();
  bytes_ = 0;
}

}  // namespace qv
