/*
 * Collects domains, words and feature hashes in ordered maps, and at Finish lays them out as a
 * list image's sections. Domain records are written with an open-addressed slot table over them,
 * and words and features share a second slot table. A third table holds word lengths by first two
 * letters, and the model's numbers go last. Each table is filled by linear probing in map order,
 * and its longest probe run is stored with it.
 */
#include "filter/imagewriter.h"

#include <vector>

#include "filter/textnorm.h"

namespace qv {

namespace {

// Slots for n entries, at most about 70 % full.
uint32_t SlotCount(size_t n) {
  // Powers of two from 16, so masking a hash with slots - 1 picks a slot. Slots always exceed
  // 1.5n, so a slot stays empty: for n = 20, 31 are needed and 32 are taken.
  uint32_t slots = 16;
  while (slots < n + n / 2 + 1) slots *= 2;
  return slots;
}

void Put(std::string* s, const void* p, size_t n) { s->append(static_cast<const char*>(p), n); }

}  // namespace

void ImageWriter::AddDomain(const std::string& name, uint8_t bits) {
  if (name.empty() || name.size() > kMaxHostLength || bits == 0) return;
  // A name added twice keeps the bits of both calls.
  domains_[name] |= bits;
}

void ImageWriter::AddWord(const std::string& word, int weight, int cost, bool whole) {
  if (word.empty() || word.size() > kMaxWordLength) return;
  for (char c : word)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return;
  // Weights are stored as 16-bit signed numbers, so they are clamped to that range. A repeated
  // word keeps the last call's entry.
  if (weight < -32768) weight = -32768;
  if (weight > 32767) weight = 32767;
  if (cost < 1) cost = 1;
  if (cost > kMaxWordCost) cost = kMaxWordCost;
  WordEntry e;
  e.weight = weight;
  e.cost = cost;
  e.whole = whole;
  words_[word] = e;
}

void ImageWriter::AddFeature(uint64_t hash, int weight) {
  features_[hash] = weight < -32768 ? -32768 : weight > 32767 ? 32767 : weight;
}

std::string ImageWriter::Finish(uint64_t sourceNote) const {
  // Domains: records in name order (offset 0 stays free: it marks an empty
  // slot), then the slots, filled in the same order.
  std::string records(8, '\0');
  // Holds each domain's hash and the offset of its record. A record is the name's length as one
  // byte, its bits byte, then the name.
  std::vector<std::pair<uint64_t, uint32_t>> placed;
  for (const auto& d : domains_) {
    placed.emplace_back(HashHostName(d.first.data(), d.first.size()), static_cast<uint32_t>(records.size()));
    records += static_cast<char>(d.first.size());
    records += static_cast<char>(d.second);
    records += d.first;
  }
  const uint32_t domainSlots = SlotCount(placed.size());
  std::vector<uint64_t> dslots(domainSlots, 0);
  uint32_t domainProbes = 1;
  for (const auto& p : placed) {
    uint32_t i = static_cast<uint32_t>(p.first) & (domainSlots - 1), probes = 1;
    while (dslots[i] != 0) i = (i + 1) & (domainSlots - 1), ++probes;
    // The hash's upper 32 bits are kept as a tag in the slot's low half, and the record offset in
    // its high half. That offset is never 0, so a used slot is never 0.
    dslots[i] = (p.first >> 32) | uint64_t{p.second} << 32;
    if (probes > domainProbes) domainProbes = probes;
  }
  // Words likewise, and the lengths that start with each pair.
  const uint32_t wordSlots = SlotCount(words_.size() + features_.size());
  std::vector<uint64_t> wslots(wordSlots, 0);
  uint32_t wordProbes = 1;
  std::vector<uint32_t> lengths(kWordLengthEntries, 0);
  for (const auto& w : words_) {
    const uint64_t h = WordHash(w.first.data(), w.first.size());
    uint32_t i = static_cast<uint32_t>(h) & (wordSlots - 1), probes = 1;
    while (wslots[i] != 0) i = (i + 1) & (wordSlots - 1), ++probes;
    const uint16_t weight = static_cast<uint16_t>(static_cast<int16_t>(w.second.weight));
    // The whole flag shares the cost field with the cost, which AddWord clamped to
    // 1..kMaxWordCost.
    const uint16_t cost = static_cast<uint16_t>(w.second.cost | (w.second.whole ? kWordWholeBit : 0));
    wslots[i] = (h >> 32) | uint64_t{weight} << 32 | uint64_t{cost} << 48;
    if (probes > wordProbes) wordProbes = probes;
    const unsigned a = WordCharIndex(static_cast<unsigned char>(w.first[0]));
    if (w.first.size() == 1) {
      // Bit k of a pair's entry marks words of length k + 2 that start with that pair: "ab" sets
      // bit 0 and "abc" sets bit 1. One-letter words use the entries after the pairs.
      lengths[kWordAlphabet * kWordAlphabet + a] |= 1;
    } else {
      const unsigned b = WordCharIndex(static_cast<unsigned char>(w.first[1]));
      lengths[a * kWordAlphabet + b] |= uint32_t{1} << (w.first.size() - 2);
    }
  }
  // Features after the words, cost 1 (a used slot); no length bits: the
  // segmentation never asks for them.
  for (const auto& f : features_) {
    uint32_t i = static_cast<uint32_t>(f.first) & (wordSlots - 1), probes = 1;
    while (wslots[i] != 0) i = (i + 1) & (wordSlots - 1), ++probes;
    const uint16_t weight = static_cast<uint16_t>(static_cast<int16_t>(f.second));
    wslots[i] = (f.first >> 32) | uint64_t{weight} << 32 | uint64_t{1} << 48;
    if (probes > wordProbes) wordProbes = probes;
  }
  ImageSectionData sections[kSectionCount];
  sections[0] = {kSectionDomainSlots, domainSlots, domainProbes, std::string()};
  Put(&sections[0].bytes, dslots.data(), dslots.size() * 8);
  sections[1] = {kSectionDomainRecords, static_cast<uint32_t>(placed.size()), 0, records};
  sections[2] = {kSectionWordSlots, wordSlots, wordProbes, std::string()};
  Put(&sections[2].bytes, wslots.data(), wslots.size() * 8);
  sections[3] = {kSectionWordLengths, static_cast<uint32_t>(kWordLengthEntries), 0, std::string()};
  Put(&sections[3].bytes, lengths.data(), lengths.size() * 4);
  sections[4] = {kSectionModel, 1, 0, std::string()};
  Put(&sections[4].bytes, &model_, sizeof model_);
  return WriteImage(sections, kSectionCount, sourceNote);
}

}  // namespace qv
