// The words the name analysis may split a name into: word lists of the
// languages the lists are full of, and the words found in the names
// themselves.
#pragma once
#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace lists {

// The word in plain a-z and 0-9: upper case lowered, the accented Latin
// letters of UTF-8 taken to their base letters ("ß" to "ss"); "" when it
// holds anything else (an apostrophe, a space, another script).
std::string PlainWord(const std::string& utf8);

class Vocabulary {
 public:
  // The words of a list file, white space between them ('#' starts a
  // comment line), of minLength bytes or more once plain. False when the file
  // cannot be read.
  // kept: the image keeps them whether or not a name holds them (the
  // project's own lists).
  // adult: words of adult sites, whose weights start where an adult word's
  // would be rather than at nothing.
  bool AddFile(const std::string& path, size_t minLength, bool kept = false, bool adult = false);
  void Add(const std::string& plainWord, bool kept = false);
  bool Has(const std::string& w) const { return words_.count(w) != 0; }
  bool Kept(const std::string& w) const { return kept_.count(w) != 0; }
  bool Adult(const std::string& w) const { return adult_.count(w) != 0; }
  // Words to read whole wherever they stand (their cost capped), with a
  // weight set by hand or without one: a file of "word weight" lines, or
  // of lines of words.
  bool AddWholeFile(const std::string& path, bool weighted);
  bool Whole(const std::string& w) const { return whole_.count(w) != 0; }
  const std::map<std::string, int>& fixedWeights() const { return fixed_; }
  const std::set<std::string>& words() const { return words_; }

 private:
  std::set<std::string> words_, kept_, whole_, adult_;
  std::map<std::string, int> fixed_;
};

}  // namespace lists
