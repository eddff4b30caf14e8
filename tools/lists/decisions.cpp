#include "lists/decisions.h"

#include <fstream>
#include <sstream>

namespace lists {

bool ReadDecisions(const std::string& path, Decisions* out, std::vector<std::string>* errors) {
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
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string verdict, name;
    words >> verdict >> name;
    std::string why;
    std::getline(words, why);
    why.erase(0, why.find_first_not_of(" \t"));
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if ((verdict != "allow" && verdict != "adult") || name.empty()) {
      errors->push_back(where + "not \"allow NAME why\" or \"adult NAME why\"");
      continue;
    }
    if (why.empty()) {
      errors->push_back(where + name + " has no reason");
      continue;
    }
    if (out->allow.count(name) || out->adult.count(name)) {
      errors->push_back(where + name + " decided twice");
      continue;
    }
    (verdict == "allow" ? out->allow : out->adult)[name] = why;
  }
  return errors->size() == before;
}

bool ReadVpnDecisions(const std::string& path, VpnDecisions* out, std::vector<std::string>* errors) {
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
    const size_t hash = line.find('#');
    const std::string why = hash == std::string::npos ? std::string() : line.substr(hash + 1);
    std::istringstream words(line.substr(0, hash));
    std::string verdict, name, more;
    if (!(words >> verdict)) continue;  // a comment or an empty line
    words >> name;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if ((verdict != "drop" && verdict != "keep") || name.empty() || (words >> more)) {
      errors->push_back(where + "not \"drop NAME  # why\" or \"keep NAME  # why\"");
      continue;
    }
    if (why.find_first_not_of(" \t") == std::string::npos) {
      errors->push_back(where + name + " has no reason");
      continue;
    }
    (verdict == "drop" ? out->drop : out->keep)[name] = why;
  }
  return errors->size() == before;
}

}  // namespace lists
