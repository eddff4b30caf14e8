#include "lists/wordmodel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "filter/imagewriter.h"
#include "filter/nameanalysis.h"

namespace lists {

namespace {

constexpr int kFirstCost = 1000;     // every word alike before anything is counted
constexpr int kUnknownCost = 1500;   // a character no word covers
constexpr int kNumberCost = 800;     // a run of digits
constexpr double kCountPrior = 0.1;  // added to each word's count
constexpr int kCostRounds = 3;
// Features that are no word and weigh less are left out of the image: a
// hundredth or two of a score tips nothing.
constexpr int kLeastWeight = 5;
constexpr int kLeastNames = 2;
// A word this heavy makes the words of the word lists that hold it worth
// keeping.
constexpr int kHeavyWeight = 100;
// The most a word to be read whole may cost: less than most pairs of words.
constexpr int kWholeCost = 700;

// A draft image of words, costs and weights; kept alive with its bytes.
struct Draft {
  std::string bytes;
  qv::ListImage image;
  explicit Draft(const WordModel& m) {
    qv::ImageWriter w;
    AddModel(m, &w);
    bytes = w.Finish(0);
    std::string why;
    image.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why);
  }
};

uint64_t SplitMix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool Uncovered(const qv::ListImage& image, const std::string& part);

struct Trained {
  std::vector<double> weights;
  double bias = 0;
};

// Logistic regression with AdaGrad steps, samples in a seeded order.
// A feature as the report names it, and whether it is a word of the table.
struct Feature {
  uint64_t hash = 0;
  std::string text;
  bool word = false;
  bool topLevel = false;
  bool fixed = false;  // weight set by hand, in fixedWeight
  double fixedWeight = 0;
  double start = 0;  // where its weight starts
};

Feature Describe(const qv::NameWords& w, const qv::NameFeature& f, const std::string& name) {
  Feature d;
  d.hash = f.hash;
  const qv::NameToken& a = w.tokens[f.token];
  auto text = [&](const qv::NameToken& t) {
    if (t.kind == qv::TokenKind::kNumber) return std::string("#");
    return (t.kind == qv::TokenKind::kUnknown ? "?" : "") + name.substr(t.start, t.length);
  };
  if (f.kind == qv::FeatureKind::kTopLevel) {
    d.text = name.substr(name.rfind('.'));
    d.topLevel = true;
  } else if (f.kind == qv::FeatureKind::kGram) {
    char gram[16];
    d.text = "%" + std::string(gram, qv::GramText(name.c_str(), f, w.gramLength, gram));
  } else if (f.kind == qv::FeatureKind::kPair) {
    d.text = text(a) + "_" + text(w.tokens[f.token + 1]);
  } else {
    d.text = text(a);
    d.word = a.kind == qv::TokenKind::kWord;
  }
  return d;
}

// A name's features: each by its index, with the share of its weight the
// name takes (a gram's, divided among those of its part; 1 for others).
using NameFeatures = std::vector<std::pair<uint32_t, float>>;

Trained Train(const std::vector<NameFeatures>& features, const std::vector<Example>& examples,
              const std::vector<size_t>& use, const std::vector<Feature>& found, const ModelOptions& o) {
  const size_t featureCount = found.size();
  Trained t;
  t.weights.assign(featureCount, 0.0);
  for (size_t f = 0; f < featureCount; ++f)
    t.weights[f] = found[f].fixed ? found[f].fixedWeight : found[f].start;
  std::vector<double> squares(featureCount, 1e-8);
  double biasSquares = 1e-8;
  std::vector<size_t> order = use;
  uint64_t seed = 1;
  for (int epoch = 0; epoch < o.epochs; ++epoch) {
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[SplitMix(&seed) % i]);
    for (size_t k : order) {
      double z = t.bias;
      for (const auto& f : features[k]) z += t.weights[f.first] * f.second;
      z = std::max(-30.0, std::min(30.0, z));
      const double g = 1.0 / (1.0 + std::exp(-z)) - (examples[k].adult ? 1.0 : 0.0);
      biasSquares += g * g;
      t.bias -= o.rate * g / std::sqrt(biasSquares);
      for (const auto& fv : features[k]) {
        const uint32_t f = fv.first;
        if (found[f].fixed) continue;
        const double step = g * fv.second + o.l2 * t.weights[f];
        squares[f] += step * step;
        t.weights[f] -= o.rate * step / std::sqrt(squares[f]);
        // A top-level domain may tip a name, never decide it alone.
        if (found[f].topLevel) t.weights[f] = std::max(-o.topLevelMost, std::min(o.topLevelMost, t.weights[f]));
      }
    }
  }
  return t;
}

int Hundredths(double v, int most) {
  const long r = std::lround(v * 100.0);
  return static_cast<int>(std::max<long>(-most, std::min<long>(most, r)));
}

void Say(std::string* report, const char* fmt, double a = 0, double b = 0, double c = 0) {
  char line[512];
  snprintf(line, sizeof line, fmt, a, b, c);
  *report += line;
}

bool Uncovered(const qv::ListImage& image, const std::string& part) {
  for (const std::string& t : Tokens(image, part + ".x", part.size()))
    if (t[0] == '?') return true;
  return false;
}

// The cheapest split of a word by the other words of the model (an
// uncovered character at the unknown cost): the words of it, and its cost
// in *cost when asked.
std::vector<std::string> InnerWords(const WordModel& m, const std::string& w, long* cost = nullptr) {
  const size_t n = w.size();
  std::vector<long> best(n + 1, LONG_MAX);
  std::vector<size_t> from(n + 1, 0);
  std::vector<bool> word(n + 1, false);
  best[0] = 0;
  for (size_t j = 0; j < n; ++j) {
    if (best[j] == LONG_MAX) continue;
    if (best[j] + kUnknownCost < best[j + 1]) best[j + 1] = best[j] + kUnknownCost, from[j + 1] = j, word[j + 1] = false;
    for (size_t len = 1; j + len <= n && len <= qv::kMaxWordLength; ++len) {
      if (len == n) continue;  // not the word itself
      const auto it = m.words.find(w.substr(j, len));
      if (it == m.words.end()) continue;
      const long c = best[j] + it->second.cost;
      if (c < best[j + len]) best[j + len] = c, from[j + len] = j, word[j + len] = true;
    }
  }
  if (cost) *cost = best[n];
  std::vector<std::string> out;
  for (size_t i = n; i > 0; i = from[i])
    if (word[i]) out.push_back(w.substr(from[i], i - from[i]));
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::string> Tokens(const qv::ListImage& image, const std::string& name, size_t end) {
  qv::NameWords words;
  qv::AnalyseName(image, name.c_str(), name.size(), end, &words);
  std::vector<std::string> out;
  for (size_t i = 0; i < words.count; ++i) {
    const qv::NameToken& t = words.tokens[i];
    const std::string text = name.substr(t.start, t.length);
    if (t.kind == qv::TokenKind::kWord) out.push_back(text);
    else if (t.kind == qv::TokenKind::kNumber) out.push_back("#");
    else out.push_back("?" + text);
  }
  return out;
}

void AddModel(const WordModel& m, qv::ImageWriter* writer) {
  for (const auto& w : m.words) writer->AddWord(w.first, w.second.weight, w.second.cost, w.second.whole);
  for (const auto& f : m.features) writer->AddFeature(f.first, f.second);
  writer->SetModel(m.model);
}

WordModel LearnModel(const Vocabulary& base, const std::vector<Example>& examples, const ModelOptions& o,
                     std::string* report) {
  WordModel m;
  m.model.unknownCost = kUnknownCost;
  m.model.numberCost = kNumberCost;
  for (const std::string& w : base.words()) m.words[w] = {0, kFirstCost, base.Whole(w)};
  Say(report, "words from the word lists: %.0f\n", static_cast<double>(m.words.size()));

  std::set<std::string> discovered;
  // Words of the names themselves: runs of characters no word covers, and
  // whole labels and parts of labels (the same name under several
  // suffixes, a brand in many names), seen in enough names.
  {
    Draft d(m);
    std::map<std::string, int> runs;
    for (const Example& e : examples) {
      std::set<std::string> seen;
      for (const std::string& t : Tokens(d.image, e.name, e.end))
        if (t[0] == '?' && t.size() >= 4 && t.size() <= 17) seen.insert(t.substr(1));
      for (size_t b = 0; b < e.end;) {
        size_t q = b;
        while (q < e.end && e.name[q] != '.' && e.name[q] != '-' && e.name[q] != '_') ++q;
        const std::string part = e.name.substr(b, q - b);
        bool letters = false;
        for (char c : part) letters = letters || (c >= 'a' && c <= 'z');
        // Only a part the words cannot cover: one they can is read by them.
        if (letters && part.size() >= 3 && part.size() <= qv::kMaxWordLength && Uncovered(d.image, part))
          seen.insert(part);
        b = q + 1;
      }
      for (const std::string& w : seen) ++runs[w];
    }
    int added = 0;
    for (const auto& r : runs)
      if (r.second >= o.discoverAtLeast && !m.words.count(r.first)) {
        m.words[r.first] = {0, kFirstCost};
        discovered.insert(r.first);
        ++added;
      }
    Say(report, "words found in the names: %.0f\n", added);
  }

  // Costs: segment, count, cost by frequency; a few rounds.
  std::set<std::string> used;  // words some name is split into
  for (int round = 0; round < kCostRounds; ++round) {
    Draft d(m);
    std::unordered_map<std::string, int> counts;
    long total = 0;
    for (const Example& e : examples)
      for (const std::string& t : Tokens(d.image, e.name, e.end))
        if (t[0] != '?' && t[0] != '#') ++counts[t], ++total;
    const double denominator = total + kCountPrior * m.words.size();
    if (round == kCostRounds - 1)
      for (const auto& c : counts) used.insert(c.first);
    for (auto& w : m.words) {
      const auto c = counts.find(w.first);
      const double p = ((c == counts.end() ? 0 : c->second) + kCountPrior) / denominator;
      w.second.cost = std::max(1, std::min(qv::kMaxWordCost, static_cast<int>(std::lround(-100.0 * std::log(p)))));
      if (base.Whole(w.first)) w.second.cost = std::min(w.second.cost, kWholeCost);
    }
  }
  // A word to be read whole costs less than any split of it ("middlesex"
  // over "middle sex").
  for (auto& w : m.words) {
    long split = 0;
    if (!base.Whole(w.first)) continue;
    InnerWords(m, w.first, &split);
    if (split <= w.second.cost) w.second.cost = static_cast<int>(std::max(1L, split - 1));
  }

  // A word found in the names holds the words it would split into without
  // it ("phimsexgay": phim, sex, gay): a name that has it has theirs too,
  // and the image gives it their weights added to its own.
  std::map<std::string, std::vector<std::string>> inner;
  for (const std::string& w : discovered) {
    std::vector<std::string> parts = InnerWords(m, w);
    if (!parts.empty()) inner[w] = parts;
  }
  // What the word lists say of a word: a weight set by hand, an adult word.
  auto known = [&](Feature* d) {
    const auto fixed = base.fixedWeights().find(d->text);
    if (fixed != base.fixedWeights().end()) d->fixed = true, d->fixedWeight = fixed->second / 100.0;
    if (base.Adult(d->text)) d->start = o.adultStart;
  };
  // The features of each name, as the filter finds them.
  m.model.gramLength = o.gramLength;
  std::vector<NameFeatures> features(examples.size());
  std::unordered_map<uint64_t, uint32_t> index;
  std::vector<Feature> found;
  {
    Draft d(m);
    qv::NameWords words;
    for (size_t k = 0; k < examples.size(); ++k) {
      const std::string& n = examples[k].name;
      qv::AnalyseName(d.image, n.c_str(), n.size(), examples[k].end, &words);
      for (size_t i = 0; i < words.featureCount; ++i) {
        const qv::NameFeature& f = words.features[i];
        auto it = index.find(f.hash);
        if (it == index.end()) {
          it = index.emplace(f.hash, static_cast<uint32_t>(found.size())).first;
          found.push_back(Describe(words, f, n));
          if (found.back().word) known(&found.back());
        }
        features[k].emplace_back(it->second, f.kind == qv::FeatureKind::kGram ? 1.0f / f.share : 1.0f);
        if (f.kind != qv::FeatureKind::kToken) continue;
        const auto in = inner.find(found[it->second].text);
        if (in == inner.end() || !found[it->second].word) continue;
        for (const std::string& part : in->second) {
          const uint64_t h = qv::WordHash(part.data(), part.size());
          auto p = index.find(h);
          if (p == index.end()) {
            p = index.emplace(h, static_cast<uint32_t>(found.size())).first;
            Feature d;
            d.hash = h;
            d.text = part;
            d.word = true;
            known(&d);
            found.push_back(d);
          }
          features[k].emplace_back(p->second, 1.0f);
        }
      }
      // Each once, with the share it first came with (as the filter adds it).
      std::stable_sort(features[k].begin(), features[k].end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      features[k].erase(std::unique(features[k].begin(), features[k].end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; }),
                        features[k].end());
    }
  }
  // A feature that is no word and is seen in one name alone says nothing
  // of others: left out.
  {
    std::vector<int> seen(found.size(), 0);
    for (const auto& f : features)
      for (const auto& i : f) ++seen[i.first];
    for (auto& f : features)
      f.erase(std::remove_if(f.begin(), f.end(), [&](const auto& i) { return !found[i.first].word && seen[i.first] < kLeastNames; }),
              f.end());
  }
  Say(report, "distinct features of the names: %.0f\n", static_cast<double>(found.size()));

  auto apply = [&](const Trained& t) {
    for (auto& w : m.words) {
      const auto fixed = base.fixedWeights().find(w.first);
      // A word no name learned from holds keeps where its weight starts.
      w.second.weight = fixed != base.fixedWeights().end() ? fixed->second
                        : base.Adult(w.first)              ? Hundredths(o.adultStart, 32767)
                                                           : 0;
    }
    m.features.clear();
    for (size_t f = 0; f < found.size(); ++f) {
      const int weight = Hundredths(t.weights[f], 32767);
      if (found[f].word) m.words[found[f].text].weight = weight;
      else if (weight <= -kLeastWeight || weight >= kLeastWeight) m.features[found[f].hash] = weight;
    }
    m.model.bias = Hundredths(t.bias, 1000000);
    for (const auto& in : inner) {
      int sum = 0;
      for (const std::string& part : in.second) {
        const auto p = index.find(qv::WordHash(part.data(), part.size()));
        if (p != index.end()) sum += Hundredths(t.weights[p->second], 32767);
      }
      m.words[in.first].weight = std::max(-32767, std::min(32767, m.words[in.first].weight + sum));
    }
  };

  // A first model without the calibration slice sets the limits.
  std::vector<size_t> rest, all;
  for (size_t k = 0; k < examples.size(); ++k) {
    all.push_back(k);
    if (!examples[k].calibration) rest.push_back(k);
  }
  const Trained first = Train(features, examples, rest, found, o);
  apply(first);
  {
    Draft d(m);
    std::vector<int> ordinary, adult;
    for (const Example& e : examples) {
      if (!e.calibration) continue;
      qv::NameWords w;
      qv::AnalyseName(d.image, e.name.c_str(), e.name.size(), e.end, &w);
      (e.adult ? adult : ordinary).push_back(w.score);
    }
    std::sort(ordinary.rbegin(), ordinary.rend());
    auto limit = [&](double rate) {
      const size_t k = static_cast<size_t>(rate * ordinary.size());
      return k < ordinary.size() ? ordinary[k] + 1 : m.model.bias;
    };
    m.model.limitHigh = limit(o.highRate);
    m.model.limitMedium = std::max(limit(o.mediumRate), m.model.limitHigh);
    auto share = [](const std::vector<int>& v, int at) {
      return v.empty() ? 0.0 : 100.0 * std::count_if(v.begin(), v.end(), [at](int s) { return s >= at; }) / v.size();
    };
    Say(report, "limits: high %.0f, medium %.0f (hundredths)\n", m.model.limitHigh, m.model.limitMedium);
    // The first model's bias; the shipped one's is near it.
    const int alone = m.model.bias + Hundredths(o.topLevelMost, 32767);
    Say(report, alone >= m.model.limitHigh ? "a top-level domain alone scores up to %.0f: it would block alone\n"
                                           : "a top-level domain alone scores at most %.0f\n",
        alone);
    Say(report, "calibration slice, high: %.2f %% of adult names, %.3f %% of ordinary names\n",
        share(adult, m.model.limitHigh), share(ordinary, m.model.limitHigh));
    Say(report, "calibration slice, medium: %.2f %% of adult names, %.3f %% of ordinary names\n",
        share(adult, m.model.limitMedium), share(ordinary, m.model.limitMedium));
    *report += "calibration slice, adult names blocked at a share of ordinary names blocked of";
    for (double rate : {0.0005, 0.001, 0.002, 0.0035, 0.005, 0.01}) {
      char part[64];
      snprintf(part, sizeof part, " %.2f %%: %.2f %%;", 100 * rate, share(adult, limit(rate)));
      *report += part;
    }
    *report += "\n";
  }
  // The model shipped learns from every name but the held-out fifth.
  const Trained final = Train(features, examples, all, found, o);
  apply(final);
  // The image keeps the words the names are split into, the words of the
  // project's own lists, and the words of the word lists that hold a
  // heavy word ("therapist" holds "rapist"), so that those are read whole
  // in names never seen. Leaving the others out changes no split of a name
  // learned from: none of them is in one.
  {
    std::vector<std::string> heavy;
    for (const auto& w : m.words)
      if (w.second.weight >= kHeavyWeight) heavy.push_back(w.first);
    size_t shields = 0;
    for (auto it = m.words.begin(); it != m.words.end();) {
      bool keep = used.count(it->first) || base.Kept(it->first);
      for (size_t h = 0; !keep && h < heavy.size(); ++h)
        keep = it->first.size() > heavy[h].size() && it->first.find(heavy[h]) != std::string::npos;
      if (!keep) {
        it = m.words.erase(it);
        continue;
      }
      if (!used.count(it->first) && !base.Kept(it->first)) ++shields;
      ++it;
    }
    Say(report, "words kept: %.0f, of them holding a heavy word: %.0f; other features: %.0f\n",
        static_cast<double>(m.words.size()), static_cast<double>(shields), static_cast<double>(m.features.size()));
  }
  {
    std::vector<std::pair<double, std::string>> byWeight;
    for (size_t f = 0; f < found.size(); ++f) byWeight.emplace_back(final.weights[f], found[f].text);
    std::sort(byWeight.begin(), byWeight.end());
    *report += "heaviest tokens:";
    for (size_t i = byWeight.size(); i > 0 && i + 80 > byWeight.size(); --i)
      *report += " " + byWeight[i - 1].second + "(" + std::to_string(Hundredths(byWeight[i - 1].first, 32767)) + ")";
    *report += "\nlightest tokens:";
    for (size_t i = 0; i < byWeight.size() && i < 60; ++i)
      *report += " " + byWeight[i].second + "(" + std::to_string(Hundredths(byWeight[i].first, 32767)) + ")";
    *report += "\ntop-level domains:";
    for (size_t i = byWeight.size(); i > 0; --i)
      if (byWeight[i - 1].second[0] == '.')
        *report += " " + byWeight[i - 1].second + "(" + std::to_string(Hundredths(byWeight[i - 1].first, 32767)) + ")";
    *report += "\n";
  }
  return m;
}

}  // namespace lists
