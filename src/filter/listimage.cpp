/*
 * Reads and writes list images: a fixed header, a table of 32-byte section entries, then the
 * sections, each padded to 8 bytes. WriteImage fills the header last and ends with a checksum over
 * the whole image. ListImage::Read checks the header, the checksum and every section entry, then
 * keeps pointers into the given bytes rather than a copy. DomainBits and FindWord probe the slot
 * tables in place. They stop at an empty slot or after the probe count the image declares.
 */
#include "filter/listimage.h"

namespace qv {

const char kListImageFile[] = "lists.img";

namespace {

uint64_t Le64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
void Put32(std::string* s, uint32_t v) { s->append(reinterpret_cast<const char*>(&v), 4); }
void Put64(std::string* s, uint64_t v) { s->append(reinterpret_cast<const char*>(&v), 8); }

// r is 29 or 31 here, never 0, so neither shift is by 64 bits.
inline uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
constexpr uint64_t kMix1 = 0x9E3779B97F4A7C15ull, kMix2 = 0xC2B2AE3D27D4EB4Full;
// One step of a lane: a bijection of the lane for a given word and of the
// word for a given lane, so that one changed word always changes the lane.
inline uint64_t Lane(uint64_t h, uint64_t w) { return Rotl(h ^ w, 29) * kMix1; }

// Section entries: kind, count, aux, reserved, offset, size.
constexpr size_t kEntrySize = 32;
constexpr size_t kMaxProbesAllowed = 1u << 16;

}  // namespace

uint64_t WordHash(const char* s, size_t n) {
  uint64_t h = kWordHashSeed;
  for (size_t i = 0; i < n; ++i) h = WordHashStep(h, static_cast<unsigned char>(s[i]));
  return WordHashEnd(h, n);
}

// Four lanes over 8-byte words, the last word zero-padded, the field of the
// checksum itself read as zero; then the lanes and the size mixed.
uint64_t ImageChecksum(const uint8_t* data, size_t size) {
  uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
  size_t i = 0;
  // Whole 32-byte blocks give one word to each lane. The checksum field is cleared in the first
  // block, or in the tail when the data is shorter than one block.
  for (; i + 32 <= size; i += 32) {
    uint64_t w[4];
    memcpy(w, data + i, 32);
    if (i == 0) w[kImageChecksumAt / 8] = 0;
    for (int k = 0; k < 4; ++k) lane[k] = Lane(lane[k], w[k]);
  }
  // The tail is under 32 bytes, so it gives at most four words, one per lane. Its last word is
  // zero-padded: 5 leftover bytes are read with 3 zero bytes on top.
  for (int k = 0; i < size; i += 8, ++k) {
    uint64_t w = 0;
    memcpy(&w, data + i, size - i < 8 ? size - i : 8);
    if (i == kImageChecksumAt) w = 0;
    lane[k] = Lane(lane[k], w);
  }
  // Mixing in the size tells apart data that differ only by trailing zero bytes, which the padding
  // would otherwise hide.
  uint64_t h = static_cast<uint64_t>(size) * kMix2;
  for (uint64_t l : lane) h = Rotl(h ^ l, 31) * kMix1;
  return h ^ (h >> 32);
}

bool ListImage::Open(const uint8_t* data, size_t size, std::string* why) { return Read(data, size, true, why); }

bool ListImage::OpenUnchecked(const uint8_t* data, size_t size, std::string* why) {
  return Read(data, size, false, why);
}

bool ListImage::Read(const uint8_t* data, size_t size, bool checked, std::string* why) {
  *this = ListImage();
  auto refuse = [why](const char* what) {
    *why = what;
    return false;
  };
  if (!data || size == 0) return refuse("empty");
  if (size < kImageHeaderSize) return refuse("shorter than its header");
  if (memcmp(data, kImageMagic, sizeof kImageMagic) != 0) return refuse("not a list image");
  const uint32_t version = Le32(data + 8);
  if (version != kImageVersion) return refuse(version > kImageVersion ? "a newer format" : "an older format");
  if (Le32(data + 12) != kImageHeaderSize) return refuse("header of another size");
  if (Le64(data + 16) != size) return refuse(Le64(data + 16) > size ? "cut short" : "longer than it says");
  // OpenUnchecked skips only this step; every bound below is still checked.
  if (checked && ImageChecksum(data, size) != Le64(data + kImageChecksumAt)) return refuse("checksum wrong");
  const uint32_t sections = Le32(data + 32);
  if (sections != kSectionCount || (size - kImageHeaderSize) / kEntrySize < sections)
    return refuse("section table wrong");
  const uint8_t* at[kSectionCount + 1] = {};
  uint64_t sizes[kSectionCount + 1] = {};
  uint32_t counts[kSectionCount + 1] = {}, aux[kSectionCount + 1] = {};
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* e = data + kImageHeaderSize + i * kEntrySize;
    const uint32_t kind = Le32(e);
    const uint64_t offset = Le64(e + 16), length = Le64(e + 24);
    // Kinds run 1..kSectionCount and none may repeat. With exactly kSectionCount entries, every
    // kind is then present once.
    if (kind == 0 || kind > kSectionCount || at[kind]) return refuse("section table wrong");
    // Offsets must be multiples of 8, as WriteImage lays them out. The length test subtracts from
    // size, so it cannot overflow.
    if (offset % 8 || offset > size || length > size - offset) return refuse("section out of bounds");
    at[kind] = data + offset;
    sizes[kind] = length;
    counts[kind] = Le32(e + 4);
    aux[kind] = Le32(e + 8);
  }
  auto table = [&](uint32_t kind, const uint8_t** slots, uint32_t* mask, uint32_t* probes) {
    const uint32_t n = counts[kind];
    // A slot table needs a power-of-two count, so that count - 1 masks a hash into it, and exactly
    // 8 bytes a slot. Its probe limit must run from 1 to the count and be at most 65536, which
    // bounds every lookup's loop.
    if (n == 0 || (n & (n - 1)) || sizes[kind] != uint64_t{n} * 8 || aux[kind] == 0 || aux[kind] > n ||
        aux[kind] > kMaxProbesAllowed)
      return false;
    *slots = at[kind];
    *mask = n - 1;
    *probes = aux[kind];
    return true;
  };
  if (!table(kSectionDomainSlots, &domainSlots_, &domainMask_, &domainProbes_)) return refuse("domain table wrong");
  if (!table(kSectionWordSlots, &wordSlots_, &wordMask_, &wordProbes_)) return refuse("word table wrong");
  if (sizes[kSectionWordLengths] != kWordLengthEntries * 4) return refuse("word lengths wrong");
  if (sizes[kSectionModel] != sizeof(ImageModel)) return refuse("model wrong");
  records_ = at[kSectionDomainRecords];
  recordsSize_ = static_cast<size_t>(sizes[kSectionDomainRecords]);
  domainCount_ = counts[kSectionDomainRecords];
  wordLengths_ = at[kSectionWordLengths];
  memcpy(&model_, at[kSectionModel], sizeof model_);
  // The model's numbers are added up in a segmentation and a score: kept
  // small enough that no sum of a name's worth of them can overflow.
  const ImageModel& m = model_;
  auto small = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  if (!small(m.bias, -1000000, 1000000) || !small(m.limitHigh, -1000000, 1000000) ||
      !small(m.limitMedium, -1000000, 1000000) || !small(m.unknownCost, 1, 65535) ||
      !small(m.numberCost, 1, 65535) || !(m.gramLength == 0 || small(m.gramLength, 2, 8))) {
    model_ = ImageModel();
    return refuse("model wrong");
  }
  sourceNote_ = Le64(data + 40);
  data_ = data;
  return true;
}

uint8_t ListImage::DomainBits(uint64_t hash, const char* s, size_t n) const {
  // A record stores the name's length in one byte, so longer names are never listed.
  if (!data_ || n == 0 || n > 255) return 0;
  const uint32_t tag = static_cast<uint32_t>(hash >> 32);
  uint32_t i = static_cast<uint32_t>(hash) & domainMask_;
  for (uint32_t p = 0; p < domainProbes_; ++p, i = (i + 1) & domainMask_) {
    const uint8_t* slot = domainSlots_ + size_t{i} * 8;
    const uint32_t record = Le32(slot + 4);
    // Linear probing leaves no gaps, so an empty slot ends the search. Offset 0 marks it, because
    // the records area never uses that offset.
    if (record == 0) return 0;
    if (Le32(slot) != tag) continue;
    // A record: its length, its bits, the name.
    if (record > recordsSize_ || recordsSize_ - record < 2 + n) continue;
    const uint8_t* r = records_ + record;
    if (r[0] == n && memcmp(r + 2, s, n) == 0) return r[1];
  }
  // The writer stores its longest probe run, so a name ImageWriter placed is found within
  // domainProbes_ slots.
  return 0;
}

bool ListImage::FindWord(uint64_t hash, WordEntry* out) const {
  if (!data_) return false;
  const uint32_t tag = static_cast<uint32_t>(hash >> 32);
  uint32_t i = static_cast<uint32_t>(hash) & wordMask_;
  for (uint32_t p = 0; p < wordProbes_; ++p, i = (i + 1) & wordMask_) {
    const uint8_t* slot = wordSlots_ + size_t{i} * 8;
    int16_t weight;
    uint16_t cost;
    memcpy(&weight, slot + 4, 2);
    memcpy(&cost, slot + 6, 2);
    // An empty slot has cost 0: every word costs something.
    if (cost == 0) return false;
    // Words are matched by the 32-bit tag alone; the image keeps no word text.
    if (Le32(slot) == tag) {
      out->weight = weight;
      out->cost = cost & kMaxWordCost;
      out->whole = (cost & kWordWholeBit) != 0;
      return true;
    }
  }
  return false;
}

std::string WriteImage(const ImageSectionData* sections, size_t n, uint64_t sourceNote) {
  std::string out(kImageHeaderSize, '\0');
  memcpy(&out[0], kImageMagic, sizeof kImageMagic);
  std::string table;
  // Section bytes start after the header and the entry table. Each section is padded to 8 bytes,
  // so a 20-byte section moves the next offset by 24.
  uint64_t offset = kImageHeaderSize + n * kEntrySize;
  for (size_t i = 0; i < n; ++i) {
    Put32(&table, sections[i].kind);
    Put32(&table, sections[i].count);
    Put32(&table, sections[i].aux);
    Put32(&table, 0);
    Put64(&table, offset);
    Put64(&table, sections[i].bytes.size());
    offset += (sections[i].bytes.size() + 7) / 8 * 8;
  }
  out += table;
  for (size_t i = 0; i < n; ++i) {
    out += sections[i].bytes;
    out.append((8 - sections[i].bytes.size() % 8) % 8, '\0');
  }
  // The header is filled after the body, because the total size is only known now.
  const uint32_t version = kImageVersion, header = kImageHeaderSize, count = static_cast<uint32_t>(n);
  const uint64_t total = out.size();
  memcpy(&out[8], &version, 4);
  memcpy(&out[12], &header, 4);
  memcpy(&out[16], &total, 8);
  memcpy(&out[32], &count, 4);
  memcpy(&out[40], &sourceNote, 8);
  // The checksum field is still zero here, and ImageChecksum reads it as zero anyway, so Read
  // recomputes the same value.
  const uint64_t sum = ImageChecksum(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  memcpy(&out[kImageChecksumAt], &sum, 8);
  return out;
}

}  // namespace qv
