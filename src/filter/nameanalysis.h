// The name analysis: a host name's own labels split into words with the
// word table of the list image (the cheapest segmentation by the words'
// costs, a character no word covers at the unknown cost, a run of digits
// as one token), then scored: the model's bias plus the weights of the
// name's features, each distinct feature once. The features are its
// words, its runs of digits ("#") and of characters no word covers, each
// pair of neighbouring tokens, its top-level domain, and, when the model
// has them, the grams of its labels' parts (runs of a few characters, a
// part's start and end marked), which read a run no word covers ("nymfo")
// by its letters; a part that holds a word read whole has none. The list builder learns the costs and weights from the
// shipped lists and runs this same code over every name it learns from.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filter/listimage.h"

namespace qv {

enum class TokenKind : uint8_t { kWord, kNumber, kUnknown };

struct NameToken {
  uint8_t start = 0;  // in the host name
  uint8_t length = 0;
  TokenKind kind = TokenKind::kUnknown;
  bool whole = false;  // a word read whole
  uint64_t hash = 0;   // the token's feature hash
};

enum class FeatureKind : uint8_t { kToken, kPair, kTopLevel, kGram };

struct NameFeature {
  uint64_t hash = 0;
  int weight = 0;
  FeatureKind kind = FeatureKind::kToken;
  // kToken: the token; kPair: the first of the two; kGram: where it starts
  // in the part marked at both ends (a part's start is 0 for its mark).
  uint8_t token = 0;
  uint8_t part = 0;  // kGram: where its part starts in the host name
  uint8_t partLength = 0;
  uint8_t share = 1;  // kGram: its weight in the image is divided by this
};

struct NameWords {
  static constexpr size_t kMaxTokens = 96;
  static constexpr size_t kMaxGrams = 64;
  static constexpr size_t kMaxFeatures = 2 * kMaxTokens + 1 + kMaxGrams;
  NameToken tokens[kMaxTokens];
  size_t count = 0;
  NameFeature features[kMaxFeatures];
  size_t featureCount = 0;
  uint8_t gramLength = 0;  // the model's
  int score = 0;
};

// The feature hashes of what is not a word: a run of digits, a run of
// characters no word covers, two neighbouring tokens, a top-level domain.
uint64_t NumberFeature();
uint64_t UnknownFeature(const char* s, size_t n);
uint64_t PairFeature(uint64_t first, uint64_t second);
uint64_t TopLevelFeature(const char* s, size_t n);
// A gram of a part marked at both ends ('^' before, '$' after).
uint64_t GramFeature(const char* s, size_t n);
// What a gram's weight is divided by in a part of so many grams: their
// whole root, so that the many grams of a long ordinary word ("application")
// cannot add up to what an adult word weighs.
int GramShare(size_t grams);
// A part of at most 64 bytes marked at both ends into out (66 bytes):
// answers its length.
size_t MarkPart(const char* s, size_t n, char* out);
// The text of a gram feature of host into out (8 bytes or more).
size_t GramText(const char* host, const NameFeature& f, size_t gramLength, char* out);

// Where the analysed part of a host name ends: before its public suffix
// (the last label, or the last two when a country code follows a generic
// second level such as "co.uk", "com.cn"). 0 for a name of one label.
size_t NameAnalysedEnd(const char* host, size_t n);

// Segments and scores host[0, end) of a name of n bytes (end from
// NameAnalysedEnd, or before a hosting platform's own name): labels "www"
// are left out, a label splits at '-' and '_', a part longer than 64
// bytes is read in pieces of 64. With nothing to read (end 0) the score is
// the bias alone.
void AnalyseName(const ListImage& image, const char* host, size_t n, size_t end, NameWords* out);

// "words:porn+tube": the heaviest three features of positive weight (a
// pair as "sex_games", a top-level domain as ".xxx"), cut to fit; into out
// (cap bytes with its NUL; nothing when not even "words:" fits). Answers
// the length written.
size_t ExplainName(const NameWords& words, const char* host, size_t n, char* out, size_t cap);

}  // namespace qv
