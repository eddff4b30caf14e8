/*
 * Compares programs by the version texts of their files, folded to lower case with surrounding
 * spaces dropped. A product key joins the folded product and original file names, and ProductSet
 * keeps the distinct keys to answer whether a program is one of them. NamesChatProgram matches a
 * program's original or internal name against a list of chat program names, with a final ".exe"
 * ignored.
 */
#include "filter/programidentity.h"

#include <algorithm>

#include "filter/textnorm.h"

namespace qv {
namespace {

// Lower case, surrounding spaces dropped: version texts are typed by hand.
std::string Folded(const std::string& s) {
  // Trims only the space character, not tabs, then lowers each byte with AsciiLower.
  size_t from = 0, to = s.size();
  while (from < to && s[from] == ' ') ++from;
  while (to > from && s[to - 1] == ' ') --to;
  std::string out;
  out.reserve(to - from);
  for (size_t i = from; i < to; ++i) out += AsciiLower(s[i]);
  return out;
}

// A folded file name without a final ".exe".
std::string Stem(std::string name) {
  static const char kExe[] = ".exe";
  const size_t n = sizeof kExe - 1;
  // Only a name longer than ".exe" loses it, so ".exe" alone stays; the comparison is exact, so
  // ".EXE" stays too.
  if (name.size() > n && name.compare(name.size() - n, n, kExe) == 0) name.resize(name.size() - n);
  return name;
}

}  // namespace

std::string ProductKey(const ProgramIdentity& id) {
  const std::string product = Folded(id.product), original = Folded(id.originalName);
  // A key needs both names, so an identity missing either one is never added and never found.
  if (product.empty() || original.empty()) return std::string();
  return product + '\n' + original;
}

void ProductSet::Add(const ProgramIdentity& id) {
  std::string key = ProductKey(id);
  // A linear search keeps each key once, in the order first added.
  if (!key.empty() && std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(std::move(key));
}

bool ProductSet::Has(const ProgramIdentity& id) const {
  const std::string key = ProductKey(id);
  return !key.empty() && std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

bool NamesChatProgram(const ProgramIdentity& id, const std::vector<std::string>& chatNames) {
  // Chat names are stemmed but not folded, so they are compared as given against the lowered
  // program names.
  const std::string original = Stem(Folded(id.originalName)), internal = Stem(Folded(id.internalName));
  for (const std::string& name : chatNames) {
    const std::string chat = Stem(name);
    // An empty chat name is skipped, so it cannot match a program with no original or internal
    // name.
    if (chat.empty()) continue;
    if (chat == original || chat == internal) return true;
  }
  return false;
}

}  // namespace qv
