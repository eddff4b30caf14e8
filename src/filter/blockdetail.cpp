#include "filter/blockdetail.h"

#include "filter/filterlists.h"
#include "filter/nameanalysis.h"
#include "filter/textnorm.h"

namespace qv {

void VerdictDetail::assign(const char* s, size_t n) {
  clear();
  append(s, n);
}

void VerdictDetail::append(const char* s, size_t n) {
  for (size_t i = 0; i < n && length_ < kCapacity; ++i) {
    const char c = AsciiLower(s[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == ':' || c == '+')
      text_[length_++] = c;
  }
  text_[length_] = '\0';
}

// A function of its own, away from the decision: the analysis's record is
// kilobytes, which a decision that blocks nothing should not make room for
// on its stack.
void ExplainWords(const FilterLists& lists, const char* host, size_t n, VerdictDetail* out) {
  NameWords words;
  lists.AnalysePadded(host, n, &words);
  char text[VerdictDetail::kCapacity + 1];
  out->assign(text, ExplainName(words, host, n, text, sizeof text));
}

void ExplainKeywords(const KeywordMatcher& k, const KeywordMatcher::Seen& seen, VerdictDetail* out) {
  out->assign("keywords:", 9);
  bool taken[KeywordMatcher::kMaxKeywords] = {};
  for (int pick = 0; pick < 3; ++pick) {
    size_t best = KeywordMatcher::kMaxKeywords;
    for (size_t i = 0; i < k.size(); ++i)
      if (!taken[i] && seen.has(i) && k.weight(i) > 0 &&
          (best == KeywordMatcher::kMaxKeywords || k.weight(i) > k.weight(best)))
        best = i;
    if (best == KeywordMatcher::kMaxKeywords) break;
    taken[best] = true;
    if (pick > 0) out->append("+", 1);
    out->append(k.word(best).data(), k.word(best).size());
  }
}

}  // namespace qv
