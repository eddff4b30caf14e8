// The list builder's inputs: list files of host names in either format
// the sources use, the most visited sites, and the sets made from them.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace lists {

using NameSet = std::set<std::string>;

// The names of a list file: hosts format ("0.0.0.0 name", more names after
// the address allowed) or one name a line; '#' starts a comment. Each name
// normalised (lower case, a trailing dot, "*." or a leading '.' and any
// leading "www." dropped); names of one label and the loopback's own names
// left out, and names that are no host name. False when the file cannot
// be read.
bool ReadNameList(const std::string& path, NameSet* out);

// The "rootDomain" values of the top-sites JSON, normalised the same way.
bool ReadTopSites(const std::string& path, NameSet* out);

// Whether name is parent or a name under it.
bool IsAtOrUnder(const std::string& name, const std::string& parent);
// The listed name that covers name (itself or a parent), or "".
std::string CoveringName(const NameSet& listed, const std::string& name);
// The names of the set that no other name of the set covers.
NameSet Folded(const NameSet& names);

// An IPv4 address in dotted form.
bool IsAddress(const std::string& name);

// The fixed fifth of every list the analysis never learns from: by a hash
// of the name, so a name is held out whichever list it is on.
bool HeldOut(const std::string& name);
// A second, independent split of the rest: the quarter of it the builder
// sets the degrees' limits on.
bool CalibrationSlice(const std::string& name);

}  // namespace lists
