// What decided an adult block, in the verdict's detail for the block log:
// the words of a name's analysis, or the keywords of a request.
#pragma once
#include <cstddef>

#include "filter/engine.h"
#include "filter/keywordmatcher.h"

namespace qv {

class FilterLists;

// "words:porn+tube": the analysis of the padded name redone, its heaviest
// features named.
void ExplainWords(const FilterLists& lists, const char* host, size_t n, VerdictDetail* out);
// "keywords:porn+sex": the heaviest three keywords seen.
void ExplainKeywords(const KeywordMatcher& k, const KeywordMatcher::Seen& seen, VerdictDetail* out);

}  // namespace qv
