/*
 * Parses both decision files through one reader that opens the file, strips each CR, numbers the
 * lines for fault messages and judges success by whether faults were added; each parser gives only
 * its line grammar. A general line is "allow|adult NAME why" with # lines skipped, a VPN line
 * "drop|keep NAME # why" with the reason after the #.
 */
#include "lists/decisions.h"

#include <fstream>
#include <sstream>

namespace lists {

namespace {

// Hands each line of path (its CR taken off) to take with the place to name
// in an error, "path:line: "; false when the file cannot be read or take
// found a fault.
template <class Take>
bool ReadDecisionLines(const std::string& path, std::vector<std::string>* errors, Take take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    errors->push_back(path + ": cannot be read");
    return false;
  }
  const size_t before = errors->size();
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    take(line, path + ":" + std::to_string(number) + ": ");
  }
  return errors->size() == before;
}

}  // namespace

bool ReadDecisions(const std::string& path, Decisions* out, std::vector<std::string>* errors) {
  return ReadDecisionLines(path, errors, [&](const std::string& line, const std::string& where) {
    const size_t first = line.find_first_not_of(" \t");
    // Only a line whose first non-blank is # is a comment; a later # belongs to the reason.
    if (first == std::string::npos || line[first] == '#') return;
    std::istringstream words(line);
    std::string verdict, name;
    words >> verdict >> name;
    std::string why;
    // The reason is the rest after the name with leading blanks cut: "allow a.com  seen twice"
    // stores "seen twice"; a rest of blanks alone is no reason.
    std::getline(words, why);
    why.erase(0, why.find_first_not_of(" \t"));
    if ((verdict != "allow" && verdict != "adult") || name.empty()) {
      errors->push_back(where + "not \"allow NAME why\" or \"adult NAME why\"");
    } else if (why.empty()) {
      errors->push_back(where + name + " has no reason");
    } else if (out->allow.count(name) || out->adult.count(name)) {
      errors->push_back(where + name + " decided twice");
    } else {
      (verdict == "allow" ? out->allow : out->adult)[name] = why;
    }
  });
}

bool ReadVpnDecisions(const std::string& path, VpnDecisions* out, std::vector<std::string>* errors) {
  return ReadDecisionLines(path, errors, [&](const std::string& line, const std::string& where) {
    const size_t hash = line.find('#');
    // Only the part before the first # is split into words; "keep a.com # shop" gives why " shop",
    // its blank kept.
    const std::string why = hash == std::string::npos ? std::string() : line.substr(hash + 1);
    std::istringstream words(line.substr(0, hash));
    std::string verdict, name, more;
    if (!(words >> verdict)) return;  // a comment or an empty line
    words >> name;
    // A third word before the # is refused; a repeated name replaces its earlier reason.
    if ((verdict != "drop" && verdict != "keep") || name.empty() || (words >> more)) {
      errors->push_back(where + "not \"drop NAME  # why\" or \"keep NAME  # why\"");
    } else if (why.find_first_not_of(" \t") == std::string::npos) {
      errors->push_back(where + name + " has no reason");
    } else {
      (verdict == "drop" ? out->drop : out->keep)[name] = why;
    }
  });
}

}  // namespace lists
