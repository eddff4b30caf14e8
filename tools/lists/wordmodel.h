// The name analysis's model, learned from the lists: the costs that make
// the segmentation (hard EM over the names: segment, count, cost each word
// by how often it is taken), words found in the names that no word list
// holds (each also counting as the words it holds, "phimsexgay" as phim,
// sex and gay), and the weights of the words and of the other features,
// the grams of five characters among them (logistic regression of adult
// against ordinary names over the distinct features of each name). The
// limits of the degrees are set on a slice of the names a first model did
// not learn from. Everything runs in a fixed order: the same inputs give the same
// model.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "filter/listimage.h"
#include "lists/vocabulary.h"

namespace qv {
class ImageWriter;
}

namespace lists {

struct Example {
  std::string name;
  size_t end = 0;  // the analysed part, as the filter cuts it
  bool adult = false;
  bool calibration = false;  // in the slice the limits are set on
};

struct ModelOptions {
  // Few passes: with the grams, more fit the names learned from better
  // and the calibration slice worse.
  int epochs = 4;
  double rate = 0.15;
  double l2 = 3e-5;
  // Shares of the calibration slice's ordinary names each degree may block.
  double highRate = 0.0035;
  double mediumRate = 0.0012;
  // The largest weight a top-level domain may have: less than the limits
  // less the bias, so that it may tip a name, never decide it alone.
  double topLevelMost = 0.5;
  int gramLength = 5;  // the length of the grams read; 0: none
  int discoverAtLeast = 2;  // names a run or label must be seen in to become a word
  // Where the weight of a word of the adult word list starts: a word few
  // names hold keeps much of it, one many hold learns its own.
  double adultStart = 2.5;
};

struct WordModel {
  std::map<std::string, qv::WordEntry> words;
  std::map<uint64_t, int> features;  // the weights of features that are no word
  qv::ImageModel model = {};
};

// Learns the model; a readable account goes to *report.
WordModel LearnModel(const Vocabulary& base, const std::vector<Example>& examples, const ModelOptions& options,
                     std::string* report);

void AddModel(const WordModel& m, qv::ImageWriter* writer);

// The analysis's tokens of a name as the model reads them: the words, "#"
// for a run of digits (once), unknown runs with a leading '?'.
std::vector<std::string> Tokens(const qv::ListImage& image, const std::string& name, size_t end);

}  // namespace lists
