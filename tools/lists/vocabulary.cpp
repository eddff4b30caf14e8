/*
 * Builds the word set for the name analysis from word-list files, each word passed through
 * PlainWord, which folds ASCII and two-byte accented Latin sequences to a-z and 0-9 and gives ""
 * for anything else. AddFile and AddWholeFile both feed Add, which bounds length and records kept
 * words. AddWholeFile also marks words to read whole and optional hand weights, while AddFile
 * marks adult words only once Add has accepted them.
 */
#include "lists/vocabulary.h"

#include <fstream>
#include <sstream>

#include "filter/listimage.h"

namespace lists {

namespace {

// U+00C0..U+00FF to plain letters; '\0' for the signs among them.
const char* const kLatin1[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "",  "o", "u", "u", "u", "u", "y", "th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "",  "o", "u", "u", "u", "u", "y", "th", "y"};

}  // namespace

std::string PlainWord(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      // Adding 32 maps 'A'..'Z' to 'a'..'z'.
      out += static_cast<char>(c + 32);
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (c == 0xC3 && i + 1 < s.size()) {
      const unsigned char d = static_cast<unsigned char>(s[++i]);
      // The second byte minus 0x80 indexes the 64-entry table; a byte outside 0x80..0xBF or an
      // empty entry empties the whole word. A 0xC3 ending the string falls through to the final
      // else.
      if (d < 0x80 || d > 0xBF || !*kLatin1[d - 0x80]) return std::string();
      out += kLatin1[d - 0x80];
    } else if (c == 0xC5 && i + 1 < s.size() && (s[i + 1] == '\x92' || s[i + 1] == '\x93')) {
      out += "oe";  // "Œ", "œ"
      ++i;
    } else {
      return std::string();
    }
  }
  return out;
}

bool Vocabulary::AddFile(const std::string& path, size_t minLength, bool kept, bool adult) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    // Stripping the CR lets a line holding only a carriage return count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      const std::string w = PlainWord(word);
      // Words PlainWord refused are "", so any minLength above zero drops them; otherwise Add
      // does.
      if (w.size() < minLength) continue;
      Add(w, kept);
      // Checking Has after Add keeps a word too long for Add out of the adult set.
      if (adult && Has(w)) adult_.insert(w);
    }
  }
  return !in.bad();
}

bool Vocabulary::AddWholeFile(const std::string& path, bool weighted) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // "word weight" on a line of its own, or words without a weight, many
    // on a line.
    for (std::string word; fields >> word;) {
      const std::string w = PlainWord(word);
      int weight = 0;
      // In weighted mode each word must be followed by an integer; a missing one fails the whole
      // file, with earlier words already added.
      if (weighted && !(fields >> weight)) return false;
      // A refused word still consumed its weight, keeping the pairs aligned.
      if (w.empty()) continue;
      Add(w, true);
      whole_.insert(w);
      // A later line for the same word overwrites its weight.
      if (weighted) fixed_[w] = weight;
    }
  }
  return !in.bad();
}

void Vocabulary::Add(const std::string& w, bool kept) {
  if (w.empty() || w.size() > qv::kMaxWordLength) return;
  words_.insert(w);
  if (kept) kept_.insert(w);
}

}  // namespace lists
