/*
 * Splits a host name's own labels into tokens by the cheapest segmentation over the list image's
 * word table, turns the tokens into hashed features and scores the name as the model's bias plus
 * the weight of each distinct feature. NameAnalysedEnd sets how much of the name is read.
 * AnalyseName walks its labels and parts, has SegmentPart segment each piece of up to 64 bytes,
 * then adds token, pair, top-level and gram features to the NameWords it fills. ExplainName reads
 * a filled NameWords back against the same host text, so it must follow AnalyseName on that host.
 * Non-word features are hashed with the word-hash steps behind a mark character per kind, and
 * their weights are looked up in the same word table as words.
 */
#include "filter/nameanalysis.h"

#include <climits>
#include <cstring>

namespace qv {

namespace {

// The longest piece SegmentPart reads at once; longer parts are cut into pieces of this size, so
// Step::from fits its byte.
constexpr size_t kMaxPart = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when s[0, n) is one of the listed labels; NameAnalysedEnd asks only for a two-letter top
// level, so "bbc.co.uk" is read up to "bbc".
bool GenericSecondLevel(const char* s, size_t n) {
  static const char* const kLevels[] = {"co", "com", "net", "org", "gov", "edu", "ac", "or", "ne", "go", "gob",
                                        "gouv", "nic", "mil", "ltd", "plc", "sch", "nom", "info", "biz", "asso",
                                        "in", "gen", "web", nullptr};
  for (const char* const* l = kLevels; *l; ++l)
    if (strlen(*l) == n && memcmp(*l, s, n) == 0) return true;
  return false;
}

// The cheapest way found to reach a position: total cost, where its last token starts, and that
// token's kind, read-whole flag, weight and hash, so the backtrack rebuilds tokens without new
// lookups.
struct Step {
  int32_t cost;
  uint8_t from;
  TokenKind kind;
  bool whole;
  int16_t weight;
  uint64_t hash;
};

// The mark is hashed first and counted in the length, so a digit-run, unknown, top-level and gram
// feature of the same text are hashed under different marks.
uint64_t Marked(char mark, const char* s, size_t n) {
  uint64_t h = WordHashStep(kWordHashSeed, static_cast<unsigned char>(mark));
  for (size_t i = 0; i < n; ++i) h = WordHashStep(h, static_cast<unsigned char>(s[i]));
  return WordHashEnd(h, n + 1);
}

// The cheapest segmentation of s[0, n), n <= kMaxPart, its tokens appended
// (a word's weight kept in weights[], parallel to out->tokens).
void SegmentPart(const ListImage& image, const char* host, size_t at, size_t n, NameWords* out, int16_t* weights) {
  const char* s = host + at;
  const ImageModel& m = image.model();
  // best[i] is the cheapest segmentation of s[0, i); it is filled left to right, so best[j] is
  // final when position j is read.
  Step best[kMaxPart + 1];
  best[0] = {0, 0, TokenKind::kUnknown, false, 0, 0};
  for (size_t i = 1; i <= n; ++i) best[i].cost = INT32_MAX;
  // Keeps a step only when strictly cheaper, so on equal cost the first one tried stays: the
  // unknown step, then the digit run, then words from shortest to longest.
  auto relax = [&](size_t to, int32_t cost, size_t from, TokenKind kind, int weight, uint64_t hash, bool whole) {
    if (cost < best[to].cost)
      best[to] = {cost, static_cast<uint8_t>(from), kind, whole, static_cast<int16_t>(weight), hash};
  };
  for (size_t j = 0; j < n; ++j) {
    const int32_t base = best[j].cost;  // always reached: an unknown character leads everywhere
    relax(j + 1, base + m.unknownCost, j, TokenKind::kUnknown, 0, 0, false);
    // A run of digits becomes one token only from its first digit, never from its middle, and
    // costs numberCost whatever its length: "2024" costs the same as "7".
    if (IsDigit(s[j]) && (j == 0 || !IsDigit(s[j - 1]))) {
      size_t e = j;
      while (e < n && IsDigit(s[e])) ++e;
      relax(e, base + m.numberCost, j, TokenKind::kNumber, 0, 0, false);
    }
    const unsigned a = WordCharIndex(static_cast<unsigned char>(s[j]));
    uint64_t h = WordHashStep(kWordHashSeed, static_cast<unsigned char>(s[j]));
    WordEntry w;
    // The one-letter bit is tested first so that most letters skip the table lookup.
    if (image.HasOneLetterWord(a) && image.FindWord(WordHashEnd(h, 1), &w))
      relax(j + 1, base + w.cost, j, TokenKind::kWord, w.weight, WordHashEnd(h, 1), w.whole);
    if (j + 1 >= n) continue;
    // Bit len-2 says some word of that length starts with these two characters; each bit is
    // cleared once tried, so the loop stops as soon as no longer word can exist instead of running
    // to most.
    uint32_t lengths = image.PairLengths(a, WordCharIndex(static_cast<unsigned char>(s[j + 1])));
    const size_t most = n - j < kMaxWordLength ? n - j : kMaxWordLength;
    for (size_t len = 2; lengths && len <= most; ++len) {
      // h grows by one character per length, so each candidate costs one hash step before
      // WordHashEnd adds its length.
      h = WordHashStep(h, static_cast<unsigned char>(s[j + len - 1]));
      const uint32_t bit = uint32_t{1} << (len - 2);
      if (!(lengths & bit)) continue;
      lengths &= ~bit;
      const uint64_t key = WordHashEnd(h, len);
      if (image.FindWord(key, &w)) relax(j + len, base + w.cost, j, TokenKind::kWord, w.weight, key, w.whole);
    }
  }
  // Back from the end; unknown characters in a row make one token.
  NameToken found[kMaxPart];
  int16_t foundWeights[kMaxPart];
  size_t count = 0;
  // Following from back from n yields tokens right to left; an unknown step whose right neighbour
  // is also unknown is folded into it by moving that token's start left, so "qx" as two unknown
  // steps becomes one token of length 2.
  for (size_t i = n; i > 0;) {
    const Step& st = best[i];
    NameToken t;
    t.start = static_cast<uint8_t>(at + st.from);
    t.length = static_cast<uint8_t>(i - st.from);
    t.kind = st.kind;
    t.whole = st.whole;
    t.hash = st.hash;
    if (t.kind == TokenKind::kUnknown && count > 0 && found[count - 1].kind == TokenKind::kUnknown) {
      found[count - 1].start = t.start;
      found[count - 1].length = static_cast<uint8_t>(found[count - 1].length + t.length);
    } else {
      foundWeights[count] = st.weight;
      found[count++] = t;
    }
    i = st.from;
  }
  // Appends found in reverse, that is left to right; once out holds kMaxTokens, the part's
  // remaining rightmost tokens are dropped.
  while (count > 0 && out->count < NameWords::kMaxTokens) {
    --count;
    NameToken& t = found[count];
    // Every digit run gets the same feature hash, so "24" and "365" count as one feature, while an
    // unknown run is hashed by its merged text.
    if (t.kind == TokenKind::kNumber) t.hash = NumberFeature();
    if (t.kind == TokenKind::kUnknown) t.hash = UnknownFeature(host + t.start, t.length);
    weights[out->count] = foundWeights[count];
    out->tokens[out->count++] = t;
  }
}

}  // namespace

// The end is the index of the last dot, moved back before the label ahead of it when the top level
// has two letters and that label is a generic second level. Example: "bbc.co.uk" (n 9) has its
// last dot at 6 and "co" at 4..6, so end becomes 3 and "bbc" is read; "co.uk" gives 0.
size_t NameAnalysedEnd(const char* host, size_t n) {
  const void* last = nullptr;
  for (size_t i = n; i > 0; --i)
    if (host[i - 1] == '.') {
      last = host + i - 1;
      break;
    }
  if (!last) return 0;
  size_t end = static_cast<size_t>(static_cast<const char*>(last) - host);
  const size_t tld = n - end - 1;
  if (tld == 2) {
    size_t b = end;
    while (b > 0 && host[b - 1] != '.') --b;
    if (GenericSecondLevel(host + b, end - b)) end = b > 0 ? b - 1 : 0;
  }
  return end;
}

void AnalyseName(const ListImage& image, const char* host, size_t n, size_t end, NameWords* out) {
  out->count = 0;
  out->featureCount = 0;
  out->gramLength = static_cast<uint8_t>(image.model().gramLength);
  out->score = 0;
  if (!image.valid()) return;
  if (end > n) end = n;
  if (end == 0) {  // nothing of its own to read
    out->score = image.model().bias;
    return;
  }
  int16_t weights[NameWords::kMaxTokens];
  struct Part {
    uint8_t start, length;
  } parts[NameWords::kMaxGrams];
  size_t partCount = 0;
  // Walks the labels between dots up to end, skipping "www" labels, then the parts between '-' and
  // '_'; a part longer than 64 bytes is segmented whole in pieces but keeps only its first 64
  // bytes for grams.
  for (size_t b = 0; b < end;) {
    size_t e = b;
    while (e < end && host[e] != '.') ++e;
    const bool www = e - b == 3 && memcmp(host + b, "www", 3) == 0;
    for (size_t p = b; !www && p < e;) {
      size_t q = p;
      while (q < e && host[q] != '-' && host[q] != '_') ++q;
      const size_t before = out->count;
      for (size_t piece = p; piece < q; piece += kMaxPart)
        SegmentPart(image, host, piece, q - piece < kMaxPart ? q - piece : kMaxPart, out, weights);
      // A part holding any read-whole token gets no grams, and an empty part (as between the
      // dashes of "a--b") is not recorded.
      bool whole = false;
      for (size_t i = before; i < out->count; ++i) whole = whole || out->tokens[i].whole;
      if (q > p && !whole && partCount < NameWords::kMaxGrams)
        parts[partCount++] = {static_cast<uint8_t>(p), static_cast<uint8_t>(q - p < kMaxPart ? q - p : kMaxPart)};
      p = q + 1;
    }
    b = e + 1;
  }
  // Each distinct feature once; a word's weight is known from its lookup.
  auto add = [&](uint64_t hash, FeatureKind kind, size_t token, bool known, int weight) {
    // Deduplicated by hash across all kinds, so a word repeated in a name counts once; a word
    // token brings its weight from SegmentPart, any other feature is looked up and weighs 0 when
    // absent.
    for (size_t i = 0; i < out->featureCount; ++i)
      if (out->features[i].hash == hash) return;
    WordEntry entry;
    if (!known) weight = image.FindWord(hash, &entry) ? entry.weight : 0;
    NameFeature& f = out->features[out->featureCount++];
    f.hash = hash;
    f.weight = weight;
    f.kind = kind;
    f.share = 1;
    f.token = static_cast<uint8_t>(token);
  };
  for (size_t i = 0; i < out->count; ++i) {
    const NameToken& t = out->tokens[i];
    add(t.hash, FeatureKind::kToken, i, t.kind == TokenKind::kWord, weights[i]);
    // Pairs join neighbouring word or digit tokens; the token list runs on across parts and
    // labels, so a label's last token pairs with the next label's first.
    if (i + 1 < out->count && t.kind != TokenKind::kUnknown && out->tokens[i + 1].kind != TokenKind::kUnknown)
      add(PairFeature(t.hash, out->tokens[i + 1].hash), FeatureKind::kPair, i, false, 0);
  }
  // The top level comes from the whole name, not from end, so "bbc.co.uk" gives the top-level
  // feature of "uk".
  const void* dot = nullptr;
  for (size_t i = n; i > 0 && !dot; --i)
    if (host[i - 1] == '.') dot = host + i - 1;
  if (dot) {
    const size_t at = static_cast<size_t>(static_cast<const char*>(dot) - host) + 1;
    if (at < n) add(TopLevelFeature(host + at, n - at), FeatureKind::kTopLevel, 0, false, 0);
  }
  // The grams, each distinct one once: they differ from every other
  // feature by their mark, so only they are compared.
  const size_t g = static_cast<size_t>(image.model().gramLength);
  const size_t firstGram = out->featureCount;
  size_t grams = 0;
  // Each part is marked "^part$" and cut into grams of g characters at every offset; a marked part
  // shorter than g is one gram. Example: "adult" with g 4 gives m 7, grams "^adu", "adul", "dult",
  // "ult$", and share GramShare(4) = 2.
  for (size_t p = 0; g > 0 && p < partCount; ++p) {
    char marked[kMaxPart + 2];
    const size_t m = MarkPart(host + parts[p].start, parts[p].length, marked);
    const int share = GramShare(m < g ? 1 : m - g + 1);
    // grams counts offsets tried, duplicates included since continue still runs the increment, and
    // caps them at kMaxGrams for the whole name, which keeps featureCount within kMaxFeatures (96
    // tokens, 95 pairs, 1 top level, 64 grams).
    for (size_t k = 0; (k + g <= m || k == 0) && grams < NameWords::kMaxGrams; ++k, ++grams) {
      const size_t len = m < g ? m : g;
      const uint64_t hash = GramFeature(marked + k, len);
      bool seen = false;
      for (size_t i = firstGram; i < out->featureCount && !seen; ++i) seen = out->features[i].hash == hash;
      if (seen) continue;
      WordEntry entry;
      NameFeature& f = out->features[out->featureCount++];
      f.hash = hash;
      const int w = image.FindWord(f.hash, &entry) ? entry.weight : 0;
      // Divides by share, rounding half away from zero: weight 7 with share 2 gives 4, and -7
      // gives -4.
      f.weight = (w >= 0 ? w + share / 2 : w - share / 2) / share;
      f.share = static_cast<uint8_t>(share);
      f.kind = FeatureKind::kGram;
      // token holds the gram's offset in the marked part, 0 being the '^'; GramText and
      // GramInNamedWord map it back to the host.
      f.token = static_cast<uint8_t>(k);
      f.part = parts[p].start;
      f.partLength = parts[p].length;
    }
  }
  int score = image.model().bias;
  for (size_t i = 0; i < out->featureCount; ++i) score += out->features[i].weight;
  out->score = score;
}

namespace {

// Whether the letters of gram g lie within a word already named.
bool GramInNamedWord(const NameWords& words, const bool* taken, const NameFeature& g) {
  // The marked part's offset 0 is the start mark: letters from offset 1.
  const size_t first = g.part + (g.token > 0 ? g.token - 1u : 0u);
  // Marked offset k is host offset part + k - 1, with the start mark taken as the part's first
  // letter and the end mark cut off at the part's end. Example: part "adult" at 0, g 4, gram
  // "^adu" (k 0) covers host [0, 3).
  const size_t last = g.part + g.token + words.gramLength - 1;  // one past, the end mark counted
  const size_t end = last < size_t{g.part} + g.partLength ? last : size_t{g.part} + g.partLength;
  for (size_t i = 0; i < words.featureCount; ++i) {
    const NameFeature& f = words.features[i];
    // Only word tokens already picked count, so a gram is passed over only when a heavier word
    // shown before it covers its letters.
    if (!taken[i] || f.kind != FeatureKind::kToken || words.tokens[f.token].kind != TokenKind::kWord) continue;
    const NameToken& t = words.tokens[f.token];
    if (t.start <= first && end <= size_t{t.start} + t.length) return true;
  }
  return false;
}

}  // namespace

size_t ExplainName(const NameWords& words, const char* host, size_t n, char* out, size_t cap) {
  static const char kPrefix[] = "words:";
  // cap must exceed 7, the prefix with its NUL, before anything is written; a smaller cap gets
  // only an empty string, and a cap of 0 gets nothing.
  if (cap <= sizeof kPrefix) {
    if (cap > 0) out[0] = '\0';
    return 0;
  }
  memcpy(out, kPrefix, sizeof kPrefix - 1);
  size_t len = sizeof kPrefix - 1;
  // The heaviest three, by selection: a name has few features.
  bool taken[NameWords::kMaxFeatures] = {};
  // Each pick takes the untaken feature of greatest positive weight, the earlier one on a tie; a
  // gram inside a picked word is marked taken without using up a pick, so the loop ends at three
  // shown or none left.
  for (int pick = 0; pick < 3; ++pick) {
    size_t best = NameWords::kMaxFeatures;
    for (size_t i = 0; i < words.featureCount; ++i)
      if (!taken[i] && words.features[i].weight > 0 &&
          (best == NameWords::kMaxFeatures || words.features[i].weight > words.features[best].weight))
        best = i;
    if (best == NameWords::kMaxFeatures) break;
    taken[best] = true;
    const NameFeature& f = words.features[best];
    if (f.kind == FeatureKind::kGram && GramInNamedWord(words, taken, f)) {
      --pick;  // "adult" says more than "adult+^adul"
      continue;
    }
    char text[2 * kMaxPart + 2];
    size_t t = 0;
    if (f.kind == FeatureKind::kTopLevel) {
      size_t at = n;
      while (at > 0 && host[at - 1] != '.') --at;
      text[t++] = '.';
      for (size_t i = at; i < n && t < sizeof text; ++i) text[t++] = host[i];
    } else if (f.kind == FeatureKind::kGram) {
      t = GramText(host, f, static_cast<size_t>(words.gramLength), text);
    } else {
      const NameToken& a = words.tokens[f.token];
      memcpy(text, host + a.start, a.length);
      t = a.length;
      if (f.kind == FeatureKind::kPair && f.token + 1u < words.count) {
        const NameToken& b = words.tokens[f.token + 1];
        text[t++] = '_';
        memcpy(text + t, host + b.start, b.length);
        t += b.length;
      }
    }
    // need counts the '+' before every text but the first, and the 1 leaves room for the NUL; the
    // first text that does not fit ends the list, with no lighter one tried after it.
    const size_t need = (pick > 0 ? 1 : 0) + t;
    if (len + need + 1 > cap) break;
    if (pick > 0) out[len++] = '+';
    memcpy(out + len, text, t);
    len += t;
  }
  out[len] = '\0';
  return len;
}

uint64_t NumberFeature() { return Marked('#', "", 0); }
uint64_t UnknownFeature(const char* s, size_t n) { return Marked('?', s, n); }
uint64_t TopLevelFeature(const char* s, size_t n) { return Marked('.', s, n); }
uint64_t GramFeature(const char* s, size_t n) { return Marked('%', s, n); }

// The floor of the square root, at least 1: 3 grams give 1, 4 to 8 give 2, 9 give 3.
int GramShare(size_t grams) {
  int r = 1;
  while ((r + 1) * (r + 1) <= static_cast<int>(grams)) ++r;
  return r;
}

// A part longer than 64 bytes keeps its first 64; out gets no NUL, so the answered length must be
// used.
size_t MarkPart(const char* s, size_t n, char* out) {
  if (n > kMaxPart) n = kMaxPart;
  out[0] = '^';
  memcpy(out + 1, s, n);
  out[n + 1] = '$';
  return n + 2;
}

// Rebuilds the marked part and copies up to gramLength characters from offset f.token, fewer at
// the part's end; 0 when the offset lies past it.
size_t GramText(const char* host, const NameFeature& f, size_t gramLength, char* out) {
  char marked[kMaxPart + 2];
  const size_t m = MarkPart(host + f.part, f.partLength, marked);
  if (f.token >= m) return 0;
  const size_t len = m - f.token < gramLength ? m - f.token : gramLength;
  memcpy(out, marked + f.token, len);
  return len;
}
// The first hash is multiplied and the second offset, so swapping the two tokens changes the value
// handed to the word-hash finish.
uint64_t PairFeature(uint64_t first, uint64_t second) {
  return WordHashEnd((first * 0x9E3779B97F4A7C15ull) ^ (second + 0x632BE59BD9B4E019ull), 0xFFFF);
}

}  // namespace qv
