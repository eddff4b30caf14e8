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

}  // namespace lists
