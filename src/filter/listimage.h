// The compiled list image: the product's domain lists and the word model
// of the name analysis in one read-only file, made by the list builder
// (tools/lists) and mapped by every process, which looks names up in place.
//
// Layout, little-endian, every part 8-byte aligned:
//   header (64 bytes): magic "MGLISTS\x1a", format version, header size,
//     total size, checksum (ImageChecksum with its own field taken as
//     zero), section count, the builder's note of the sources (a hash);
//   section table: per section kind, item count, aux, offset, size;
//   sections: the domain table (slots of {tag, record offset}, linear
//     probing, at most aux probes) and its records ({length, list bits,
//     name}), the word table (slots of {tag, weight, cost}, the cost's
//     top bit set for a word read whole), the word
//     lengths by first two characters, the model's numbers.
// Any fault (size, magic, version, checksum, a section out of bounds, a
// table not a power of two) refuses the whole image; lookups check every
// offset they follow, so even a forged checksum cannot take a read past
// the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace qv {

constexpr char kImageMagic[8] = {'M', 'G', 'L', 'I', 'S', 'T', 'S', '\x1a'};
constexpr uint32_t kImageVersion = 1;
constexpr size_t kImageHeaderSize = 64;
constexpr size_t kImageChecksumAt = 24;
// The image file in the list folder.
extern const char kListImageFile[];  // "lists.img"

enum ImageSection : uint32_t {
  kSectionDomainSlots = 1,
  kSectionDomainRecords = 2,
  kSectionWordSlots = 3,
  kSectionWordLengths = 4,
  kSectionModel = 5,
  kSectionCount = 5,
};

// Characters of words as the word lengths index them: a-z, 0-9, one more
// for any other byte.
constexpr unsigned kWordAlphabet = 37;
inline unsigned WordCharIndex(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '0' && c <= '9') return 26u + (c - '0');
  return 36;
}
// Per pair of first characters, a bit for each word length 2..33 (bit
// length - 2); then per first character, bit 0 for a one-letter word.
constexpr size_t kWordLengthEntries = kWordAlphabet * kWordAlphabet + kWordAlphabet;
constexpr size_t kMaxWordLength = 33;

// The hash a word is kept under: FNV-1a over its bytes, then its length.
constexpr uint64_t kWordHashSeed = 0xCBF29CE484222325ull;
inline uint64_t WordHashStep(uint64_t h, unsigned char c) { return (h ^ c) * 0x100000001B3ull; }
inline uint64_t WordHashEnd(uint64_t h, size_t n) {
  h ^= static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}
uint64_t WordHash(const char* s, size_t n);

// The numbers of the word model, as stored (each an int32).
struct ImageModel {
  int32_t bias;           // score of a name before its words
  int32_t limitHigh;      // a score at or above blocks at the high degree
  int32_t limitMedium;    // and at the medium degree
  int32_t unknownCost;    // segmentation cost of a character no word covers
  int32_t numberCost;     // of a run of digits taken as one token
  int32_t gramLength;     // letters of the grams of a label read too; 0: none
  int32_t reserved[10];
};
static_assert(sizeof(ImageModel) == 64, "the model section is 64 bytes");

// A word's entry as found: weight added to the score (hundredths), cost of
// taking it in a segmentation (hundredths, 1..32767), and whether it is
// read whole (a place, a word of weight set by hand): its part of a name
// is judged by it and the other words, not by its letters.
struct WordEntry {
  int weight = 0;
  int cost = 0;
  bool whole = false;
};
constexpr int kMaxWordCost = 0x7FFF;
constexpr uint16_t kWordWholeBit = 0x8000;

uint64_t ImageChecksum(const uint8_t* data, size_t size);

// Bytes that stay valid while the object lives: a mapped view, a copy.
class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  virtual const uint8_t* data() const = 0;
  virtual size_t size() const = 0;
};

// Bytes held in a string (the tools, the tests).
class OwnedImageBytes : public ImageBytes {
 public:
  explicit OwnedImageBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
  size_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

class ListImage {
 public:
  // Checks the whole image; false, with why in a short line, when it is
  // refused (the view is then empty and every lookup finds nothing).
  bool Open(const uint8_t* data, size_t size, std::string* why);
  // The same without the checksum, for the fuzz target (which cannot forge
  // one for each input) and the builder's own view of a draft.
  bool OpenUnchecked(const uint8_t* data, size_t size, std::string* why);
  bool valid() const { return data_ != nullptr; }

  // List bits of the name of n bytes at s, whose hash is HashPadded(s, n).
  uint8_t DomainBits(uint64_t hash, const char* s, size_t n) const;
  size_t domainCount() const { return domainCount_; }
  // Calls f(name, n, bits) for every domain of the image, in table order.
  template <typename F>
  void ForEachDomain(F f) const {
    if (!data_) return;
    for (uint32_t i = 0; i <= domainMask_; ++i) {
      const uint32_t record = Le32(domainSlots_ + size_t{i} * 8 + 4);
      if (record == 0 || record > recordsSize_ || recordsSize_ - record < 2) continue;
      const uint8_t* r = records_ + record;
      if (recordsSize_ - record - 2 < r[0]) continue;
      f(reinterpret_cast<const char*>(r + 2), size_t{r[0]}, r[1]);
    }
  }

  // The word of hash WordHash(...), or false.
  bool FindWord(uint64_t hash, WordEntry* out) const;
  // Word lengths that start with characters a, b (WordCharIndex each).
  uint32_t PairLengths(unsigned a, unsigned b) const { return Le32(wordLengths_ + 4 * (a * kWordAlphabet + b)); }
  bool HasOneLetterWord(unsigned a) const {
    return Le32(wordLengths_ + 4 * (kWordAlphabet * kWordAlphabet + a)) & 1;
  }
  const ImageModel& model() const { return model_; }
  uint64_t sourceNote() const { return sourceNote_; }

 private:
  static uint32_t Le32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }
  bool Read(const uint8_t* data, size_t size, bool checked, std::string* why);

  const uint8_t* data_ = nullptr;
  const uint8_t* domainSlots_ = nullptr;
  uint32_t domainMask_ = 0, domainProbes_ = 0;
  size_t domainCount_ = 0;
  const uint8_t* records_ = nullptr;
  size_t recordsSize_ = 0;
  const uint8_t* wordSlots_ = nullptr;
  uint32_t wordMask_ = 0, wordProbes_ = 0;
  const uint8_t* wordLengths_ = nullptr;
  ImageModel model_ = {};
  uint64_t sourceNote_ = 0;
};

// What the image writer takes: the sections, laid out and checksummed.
struct ImageSectionData {
  uint32_t kind;
  uint32_t count;
  uint32_t aux;
  std::string bytes;
};
std::string WriteImage(const ImageSectionData* sections, size_t n, uint64_t sourceNote);

}  // namespace qv
