/*
 * Reads every source list of the lists folder into a Corpus, collecting every fault before
 * stopping, then derives the final sets in order: the adult list less allow decisions, the VPN
 * list less drop decisions, the ordinary and most visited names checked against both, and last the
 * platforms counted from the finished sets. AnalysedEnd and SourceNote read a loaded Corpus: one
 * cuts a name where the analysis stops, the other hashes every file the load recorded.
 */
#include "lists/corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "filter/nameanalysis.h"

namespace lists {

namespace {

// Every .txt file of a folder, in name order.
std::vector<std::string> TextFiles(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".txt") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Records path before reading, so sourceFiles lists every file tried; a failure adds a fault and
// reading goes on.
bool Read(Corpus* c, const std::string& path, NameSet* into, std::vector<std::string>* errors) {
  c->sourceFiles.push_back(path);
  if (ReadNameList(path, into)) return true;
  errors->push_back(path + ": cannot be read");
  return false;
}

}  // namespace

bool LoadCorpus(const std::string& folder, Corpus* c, std::vector<std::string>* errors) {
  // Success is judged by the faults this call adds, not by *errors being empty.
  const size_t before = errors->size();
  NameSet adultSources;
  for (const char* f : {"anti-porn-hosts.txt", "pornhosts.txt", "ut1-mixed_adult.txt", "ut1-lingerie.txt"})
    Read(c, folder + "/adult/" + f, &adultSources, errors);
  Read(c, folder + "/own/adult.txt", &adultSources, errors);
  Read(c, folder + "/ads/ut1-publicite.txt", &c->popup, errors);
  Read(c, folder + "/own/popup.txt", &c->popup, errors);
  Read(c, folder + "/video/ut1-audio-video.txt", &c->video, errors);
  Read(c, folder + "/own/video.txt", &c->video, errors);
  Read(c, folder + "/bypass/ut1-doh.txt", &c->doh, errors);
  NameSet vpnSource;
  Read(c, folder + "/bypass/ut1-vpn.txt", &vpnSource, errors);
  // ReadVpnDecisions reports its own faults, an unreadable file included, so its result is not
  // checked here.
  c->sourceFiles.push_back(folder + "/bypass/vpn-decisions.txt");
  ReadVpnDecisions(c->sourceFiles.back(), &c->vpnDecisions, errors);
  NameSet ordinary;
  const std::vector<std::string> benign = TextFiles(folder + "/benign");
  if (benign.empty()) errors->push_back(folder + "/benign: no lists");
  for (const std::string& f : benign) Read(c, f, &ordinary, errors);
  NameSet top;
  c->sourceFiles.push_back(folder + "/top/top-sites.json");
  if (!ReadTopSites(c->sourceFiles.back(), &top) || top.empty()) errors->push_back(c->sourceFiles.back() + ": no sites");
  Read(c, folder + "/top/chinese-sites.txt", &top, errors);
  c->sourceFiles.push_back(folder + "/decisions.txt");
  ReadDecisions(c->sourceFiles.back(), &c->decisions, errors);
  if (errors->size() != before) return false;

  // Every source name from before the allow decisions are taken out, kept to warn of allow
  // decisions no source still calls for.
  const NameSet allSources = adultSources;
  for (const auto& a : c->decisions.allow) adultSources.erase(a.first);
  c->adult = Folded(adultSources);
  NameSet dropped;
  for (const auto& d : c->vpnDecisions.drop) dropped.insert(d.first);
  for (const std::string& n : vpnSource)
    if (CoveringName(dropped, n).empty()) c->vpn.insert(n);

  // An ordinary name the adult list covers needs a decision either way.
  std::map<std::string, std::vector<std::string>> undecided;
  // A name decided adult skips the cover check and goes to adult when one is given, so decided
  // ordinary names land nowhere; any other covered name is grouped under its adult cover instead
  // of kept.
  auto sort = [&](const NameSet& names, NameSet* kept, NameSet* adult) {
    for (const std::string& n : names) {
      if (c->decisions.adult.count(n)) {
        if (adult) adult->insert(n);
        continue;
      }
      const std::string cover = CoveringName(c->adult, n);
      if (cover.empty()) kept->insert(n);
      else undecided[cover].push_back(n);
    }
  };
  sort(ordinary, &c->ordinary, nullptr);
  sort(top, &c->topSites, &c->adultTopSites);
  // And each one the VPN list covers, a "keep" or a "drop".
  std::map<std::string, std::vector<std::string>> vpnUndecided;
  for (const NameSet* names : {&ordinary, &top})
    for (const std::string& n : *names) {
      const std::string cover = CoveringName(c->vpn, n);
      // A keep decision is looked up on the covering VPN name, so one keep clears every name under
      // it.
      if (!cover.empty() && !c->vpnDecisions.keep.count(cover)) vpnUndecided[cover].push_back(n);
    }
  for (const auto& u : vpnUndecided)
    errors->push_back("undecided: the VPN list holds " + u.first + ", which covers " + u.second[0] +
                      " (lists/bypass/vpn-decisions.txt)");
  for (const auto& u : undecided) {
    std::string line = "undecided: the adult list holds " + u.first + ", which covers";
    // At most four covered names are shown: with six, the line ends "and 2 more".
    for (size_t i = 0; i < u.second.size() && i < 4; ++i) line += " " + u.second[i];
    if (u.second.size() > 4) line += " and " + std::to_string(u.second.size() - 4) + " more";
    errors->push_back(line);
  }
  // A decision the lists no longer call for is said, not kept quietly.
  for (const auto& d : c->decisions.allow)
    if (!allSources.count(d.first)) c->warnings.push_back("allow " + d.first + ": no adult source lists it now");
  for (const auto& d : c->decisions.adult)
    if (!ordinary.count(d.first) && !top.count(d.first))
      c->warnings.push_back("adult " + d.first + ": no ordinary list holds it now");

  // Platforms: parents of at least three names of either kind, one of them
  // (or the parent itself) an ordinary name or a visited site.
  std::map<std::string, std::pair<int, bool>> parents;
  // Each suffix after a dot that still holds a dot gets one count, so a.b.example.com counts
  // b.example.com and example.com but never com.
  auto count = [&](const NameSet& names, bool ordinaryName) {
    for (const std::string& n : names)
      for (size_t dot = n.find('.'); dot != std::string::npos; dot = n.find('.', dot + 1)) {
        const std::string p = n.substr(dot + 1);
        if (p.find('.') == std::string::npos) break;
        auto& e = parents[p];
        ++e.first;
        e.second = e.second || ordinaryName;
      }
  };
  count(c->adult, false);
  count(c->ordinary, true);
  count(c->topSites, true);
  // A parent with three counts qualifies when one counted name was ordinary or visited, or when it
  // is itself one.
  for (const auto& p : parents)
    if (p.second.first >= 3 && (p.second.second || c->ordinary.count(p.first) || c->topSites.count(p.first)))
      c->platforms.insert(p.first);
  return errors->size() == before;
}

size_t AnalysedEnd(const Corpus& c, const std::string& name) {
  if (c.topSites.count(name)) return 0;  // as the shipped image says
  size_t end = qv::NameAnalysedEnd(name.data(), name.size());
  for (size_t dot = name.find('.'); dot != std::string::npos && dot < end; dot = name.find('.', dot + 1))
    if (c.platforms.count(name.substr(dot + 1)) || c.topSites.count(name.substr(dot + 1))) return dot;
  return end;
}

uint64_t SourceNote(const Corpus& c) {
  // All bytes of every recorded file, in load order, pass through one xor-then-multiply hash; an
  // unreadable file adds none.
  uint64_t h = 1469598103934665603ull;
  for (const std::string& f : c.sourceFiles) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    for (unsigned char ch : all.str()) h = (h ^ ch) * 1099511628211ull;
  }
  return h;
}

}  // namespace lists
