// Lays out a list image (listimage.h) from names, words and the model's
// numbers: the list builder's last step, and the tests' way to make small
// images. The same inputs in any order give the same bytes.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "filter/listimage.h"

namespace qv {

class ImageWriter {
 public:
  // A normalised host name (lower case, at most 253 bytes) and its list
  // bits, ORed with those it already has.
  void AddDomain(const std::string& name, uint8_t bits);
  // A word of 1..kMaxWordLength bytes of a-z and 0-9; weight and cost in
  // hundredths, cost 1..kMaxWordCost (0 marks an empty slot); whole: read
  // whole (listimage.h).
  void AddWord(const std::string& word, int weight, int cost, bool whole = false);
  // A feature that is no word (nameanalysis.h), by its hash: only weighed.
  void AddFeature(uint64_t hash, int weight);
  void SetModel(const ImageModel& model) { model_ = model; }
  // The image; sourceNote goes into its header as it is.
  std::string Finish(uint64_t sourceNote) const;

  size_t domainCount() const { return domains_.size(); }
  size_t wordCount() const { return words_.size(); }

 private:
  std::map<std::string, uint8_t> domains_;
  std::map<std::string, WordEntry> words_;
  std::map<uint64_t, int> features_;
  ImageModel model_ = {};
};

}  // namespace qv
