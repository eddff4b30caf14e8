// The name analysis: a host name's own labels split into words with the
// word table of the list image (the cheapest segmentation by the words'
// costs, a character no word covers at the unknown cost, a run of digits
// as one token), and scored by the words' weights, each distinct word
// once. The list builder learns the costs and weights from the shipped
// lists and runs this same code over every name it learns from.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filter/listimage.h"

namespace qv {

enum class TokenKind : uint8_t { kWord, kNumber, kUnknown };

struct NameToken {
  uint8_t start = 0;   // in the host name
  uint8_t length = 0;
  TokenKind kind = TokenKind::kUnknown;
  int16_t weight = 0;
  uint64_t hash = 0;  // WordHash of a word
};

struct NameWords {
  static constexpr size_t kMaxTokens = 96;
  NameToken tokens[kMaxTokens];
  size_t count = 0;
  int score = 0;  // the model's bias plus the weights of the distinct tokens
};

// Where the analysed part of a host name ends: before its public suffix
// (the last label, or the last two when a country code follows a generic
// second level such as "co.uk", "com.cn"). 0 for a name of one label.
size_t NameAnalysedEnd(const char* host, size_t n);

// Segments and scores host[0, end) (end from NameAnalysedEnd, or before a
// hosting platform's own name): labels "www" are left out, a label splits
// at '-' and '_', a part longer than 64 bytes is read in pieces of 64.
void AnalyseName(const ListImage& image, const char* host, size_t end, NameWords* out);

// "words:porn+tube": the distinct tokens of positive weight, heaviest
// first, at most three, cut to fit; into out (cap bytes with its NUL).
// Answers the length written.
size_t ExplainName(const NameWords& words, const char* host, char* out, size_t cap);

}  // namespace qv
