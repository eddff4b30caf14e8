// Whether any profile of a settings text judges names: then the computer's
// lookups are to reach our resolver and the browsers are kept on it.
#pragma once

namespace mgsvc {

struct NameRules {
  bool names = false;       // a rule that answers lookups: adult, pop-ups, video, blocked sites
  bool safeSearch = false;  // the adult filter, which locks the search engines' safe modes
  bool operator==(const NameRules& o) const { return names == o.names && safeSearch == o.safeSearch; }
  bool operator!=(const NameRules& o) const { return !(*this == o); }
};

// Over every profile the text defines, whether or not an account follows
// it now (an account may be given it at any save). Null: none.
NameRules ReadNameRules(const char* settingsText);

}  // namespace mgsvc
