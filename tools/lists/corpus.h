// Every list of the lists folder read and put together as the builder and
// the measurement both need them: the product's lists, the ordinary names,
// the most visited sites, the decisions applied, the platforms found.
#pragma once
#include <string>
#include <vector>

#include "lists/decisions.h"
#include "lists/namelists.h"

namespace lists {

struct Corpus {
  NameSet adult;      // the adult list: every source, "allow" decisions off, folded
  NameSet popup, video, doh;
  NameSet vpn;        // the VPN list, the "drop" decisions left out
  NameSet ordinary;   // the ordinary lists but the names decided adult
  NameSet topSites;   // the most visited sites but those on the adult list
  NameSet adultTopSites;
  // Domains that host names of both kinds (blogs, free hosting, public
  // suffixes): a name under one is judged by its own labels alone.
  NameSet platforms;
  Decisions decisions;
  VpnDecisions vpnDecisions;
  std::vector<std::string> sourceFiles;  // every file read, in order
  std::vector<std::string> warnings;     // decisions the lists no longer call for
};

// Reads the lists folder. False, with the faults in *errors, when a file
// is missing, a decision is malformed, or an ordinary name is covered by
// the adult list or the VPN list with no decision on it (each such name
// listed).
bool LoadCorpus(const std::string& folder, Corpus* out, std::vector<std::string>* errors);

// Where the analysis of name ends, as the shipped image has the filter cut
// it: before its public suffix, or before the nearest platform or most
// visited site it is under; 0 for a most visited site itself.
size_t AnalysedEnd(const Corpus& c, const std::string& name);

// A hash of the bytes of every source file, for the image's header.
uint64_t SourceNote(const Corpus& c);

}  // namespace lists
