// listeval: how the adult filter does, degree by degree, with a list image
// made by `listbuild --eval` (the held-out fifth of the adult list left
// off it and never learned from): recall on the held-out adult names,
// false blocks on the held-out ordinary names and on the most visited
// sites that are not adult sites. Each name goes through the engine as a
// TLS server name, as a browser's connection carries it. --explain reads
// names from standard input and prints how the analysis reads each.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/engine.h"
#include "filter/filterlists.h"
#include "filter/listimage.h"
#include "filter/nameanalysis.h"
#include "lists/corpus.h"
#include "lists/wordmodel.h"

namespace {

const char kUsage[] =
    "usage: listeval --lists DIR --image FILE [--sample N] [--explain]\n"
    "  --lists DIR    the lists folder of the source tree\n"
    "  --image FILE   an image made by listbuild --eval\n"
    "  --sample N     about N names of each set, evenly taken (a quick run)\n"
    "  --explain      read names from standard input and show the analysis of each\n"
    "  --misses N     also list N held-out adult names each degree lets through\n";

// Builds a browser-like first message carrying name as its only TLS server name. Each length field
// counts what follows it, high byte first: for a 10-byte name the three lengths inside ext read
// 15, 13 and 10, and the outer h.size()+4 covers the four bytes written before h, a 1 and a
// three-byte length.
std::vector<uint8_t> Hello(const std::string& name) {
  const size_t n = name.size();
  std::vector<uint8_t> ext = {0, 0, static_cast<uint8_t>((n + 5) >> 8), static_cast<uint8_t>(n + 5),
                              static_cast<uint8_t>((n + 3) >> 8), static_cast<uint8_t>(n + 3), 0,
                              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  ext.insert(ext.end(), name.begin(), name.end());
  std::vector<uint8_t> h = {3, 3};
  h.insert(h.end(), 32, 1);
  h.push_back(0);
  h.insert(h.end(), {0, 2, 0x13, 0x01, 1, 0, static_cast<uint8_t>(ext.size() >> 8), static_cast<uint8_t>(ext.size())});
  h.insert(h.end(), ext.begin(), ext.end());
  std::vector<uint8_t> r = {22, 3, 1, static_cast<uint8_t>((h.size() + 4) >> 8), static_cast<uint8_t>(h.size() + 4), 1,
                            0, static_cast<uint8_t>(h.size() >> 8), static_cast<uint8_t>(h.size())};
  r.insert(r.end(), h.begin(), h.end());
  return r;
}

struct Judged {
  size_t blocked = 0, total = 0;
  std::vector<std::string> examples;
  // An empty set gives 0 rather than dividing by zero.
  double percent() const { return total ? 100.0 * blocked / total : 0.0; }
};

// Every name goes through Decide as the same program reaching the same address on port 443, so
// only the name can change the verdict; only a block with reason kAdult counts. keepBlocked picks
// which side becomes examples, up to keep: passed names when false, blocked names, each with the
// verdict's detail, when true.
Judged JudgeAll(const qv::Engine& engine, const std::vector<std::string>& names, bool keepBlocked,
                size_t keep = 12) {
  Judged j;
  for (const std::string& n : names) {
    const std::vector<uint8_t> hello = Hello(n);
    qv::Context c;
    c.programPath = "C:\\Program Files\\Browser\\browser.exe";
    c.remote.family = 4;
    c.remote.bytes[0] = 192, c.remote.bytes[2] = 2, c.remote.bytes[3] = 1;
    c.remote.port = 443;
    c.data = hello.data();
    c.dataLength = hello.size();
    const qv::Verdict v = engine.Decide(c);
    ++j.total;
    const bool adult = v.block && v.reason == qv::Reason::kAdult;
    if (adult) ++j.blocked;
    if (adult == keepBlocked && j.examples.size() < keep) j.examples.push_back(n + (adult ? " " + std::string(v.detail.c_str()) : ""));
  }
  return j;
}

// Drops addresses and, with heldOut, every name not held out; a nonzero sample smaller than the
// rest is taken evenly by index: 10 names sampled to 4 gives indexes 0, 2, 5 and 7.
std::vector<std::string> Sample(const lists::NameSet& names, bool heldOut, size_t sample) {
  std::vector<std::string> all;
  for (const std::string& n : names)
    if (!lists::IsAddress(n) && (!heldOut || lists::HeldOut(n))) all.push_back(n);
  if (sample == 0 || all.size() <= sample) return all;
  std::vector<std::string> some;
  for (size_t i = 0; i < sample; ++i) some.push_back(all[i * all.size() / sample]);
  return some;
}

// Each stdin line, trailing newlines, CRs and spaces cut and blank lines skipped, is analysed up
// to the same end the builder learned with and printed with its score against the image's two
// limits.
void Explain(const lists::Corpus& corpus, const qv::ListImage& image) {
  char line[1024];
  while (fgets(line, sizeof line, stdin)) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
    if (name.empty()) continue;
    qv::NameWords w;
    const size_t end = lists::AnalysedEnd(corpus, name);
    qv::AnalyseName(image, name.c_str(), name.size(), end, &w);
    printf("%s  score %d (high %d, medium %d):", name.c_str(), w.score, image.model().limitHigh,
           image.model().limitMedium);
    for (size_t i = 0; i < w.featureCount; ++i) {
      const qv::NameFeature& f = w.features[i];
      const qv::NameToken& t = w.tokens[f.token];
      char gram[16];
      // A top-level feature prints the name from its last dot, a gram is marked %, a token of
      // unknown kind ?, and a pair joins the next token after _; the weight follows in brackets.
      if (f.kind == qv::FeatureKind::kTopLevel) printf(" %s", name.substr(name.rfind('.')).c_str());
      else if (f.kind == qv::FeatureKind::kGram)
        printf(" %%%.*s", static_cast<int>(qv::GramText(name.c_str(), f, w.gramLength, gram)), gram);
      else printf(" %s%.*s", t.kind == qv::TokenKind::kUnknown ? "?" : "", static_cast<int>(t.length), name.c_str() + t.start);
      if (f.kind == qv::FeatureKind::kPair) {
        const qv::NameToken& u = w.tokens[f.token + 1];
        printf("_%.*s", static_cast<int>(u.length), name.c_str() + u.start);
      }
      printf("(%d)", f.weight);
    }
    char why[64];
    // ExplainName's short reading closes the line, given the 64-byte buffer's size.
    qv::ExplainName(w, name.c_str(), name.size(), why, sizeof why);
    printf("  %s\n", why);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, imagePath;
  size_t sample = 0;
  bool explain = false;
  size_t misses = 0;
  // --sample and --misses use strtoul, so a value that is no number reads as 0: no sampling, no
  // misses listed.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lists" && i + 1 < argc) folder = argv[++i];
    else if (a == "--image" && i + 1 < argc) imagePath = argv[++i];
    else if (a == "--sample" && i + 1 < argc) sample = strtoul(argv[++i], nullptr, 10);
    else if (a == "--explain") explain = true;
    else if (a == "--misses" && i + 1 < argc) misses = strtoul(argv[++i], nullptr, 10);
    else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (folder.empty() || imagePath.empty()) {
    fputs(kUsage, stderr);
    return 2;
  }
  lists::Corpus corpus;
  std::vector<std::string> errors;
  if (!lists::LoadCorpus(folder, &corpus, &errors)) {
    for (const std::string& e : errors) fprintf(stderr, "listeval: %s\n", e.c_str());
    return 1;
  }
  std::string bytes;
  // The image is read whole, up to 256u << 20, that is 256 MiB.
  if (!qv::ReadWholeFile(imagePath, 256u << 20, &bytes)) {
    fprintf(stderr, "listeval: %s: cannot be read\n", imagePath.c_str());
    return 1;
  }
  auto image = std::make_shared<qv::OwnedImageBytes>(std::move(bytes));
  auto lists = std::make_shared<qv::FilterLists>();
  // Built-in lists go in before the image, Finish runs only once the image is accepted, and the
  // three engines below share this one FilterLists.
  lists->AddBuiltin();
  std::string why;
  if (!lists->UseImage(image, &why)) {
    fprintf(stderr, "listeval: %s: refused: %s\n", imagePath.c_str(), why.c_str());
    return 1;
  }
  lists->Finish();
  if (explain) {
    // --explain prints its analyses and exits 0 without measuring.
    Explain(corpus, lists->image());
    return 0;
  }

  const std::vector<std::string> adult = Sample(corpus.adult, true, sample);
  const std::vector<std::string> ordinary = Sample(corpus.ordinary, true, sample);
  // Every most visited site is used, unsampled and not limited to the held-out fifth.
  const std::vector<std::string> top = Sample(corpus.topSites, false, 0);
  // Listed names and names under them: every degree blocks them.
  std::vector<std::string> listed;
  // Names the image still carries: the pool is sampled to --sample, or 5000, before held-out names
  // are taken out, so at most twice that many names are tried, each listed name with a cdn7. name
  // under it.
  for (const std::string& n : Sample(corpus.adult, false, sample ? sample : 5000))
    if (!lists::HeldOut(n)) listed.push_back(n), listed.push_back("cdn7." + n);

  printf("adult filter on held-out names (%zu adult, %zu ordinary) and the %zu most visited sites that are "
         "not adult sites\n\n",
         adult.size(), ordinary.size(), top.size());
  printf("| degree | adult names blocked | ordinary names blocked | most visited sites blocked | listed names "
         "and sub-names blocked |\n|---|---|---|---|---|\n");
  // Becomes false when the low degree blocks any ordinary or visited name or passes any listed
  // one; the run then exits 1 after printing everything.
  bool lowClean = true;
  std::vector<std::string> notes;
  const struct {
    const char* name;
    int degree;
  } degrees[] = {{"high", 1}, {"medium", 2}, {"low", 3}};
  for (const auto& d : degrees) {
    // A fresh engine per degree, loaded from two settings lines that turn the adult filter on at
    // that degree, over the shared lists.
    qv::Engine engine;
    engine.SetLists(lists);
    qv::Environment env;
    const std::string settings =
        "Enable adult filter:1\r\nAdult filter degree:" + std::to_string(d.degree) + "\r\n";
    engine.Load(settings.c_str(), env);
    // Adult examples are names passed, up to --misses, none by default; ordinary and visited
    // examples are up to 12 blocked names, listed ones up to 12 passed.
    const Judged a = JudgeAll(engine, adult, false, misses);
    const Judged o = JudgeAll(engine, ordinary, true);
    const Judged t = JudgeAll(engine, top, true);
    const Judged l = JudgeAll(engine, listed, false);
    printf("| %s | %.1f %% (%zu of %zu) | %.2f %% (%zu of %zu) | %.1f %% (%zu of %zu) | %.1f %% |\n", d.name,
           a.percent(), a.blocked, a.total, o.percent(), o.blocked, o.total, t.percent(), t.blocked, t.total,
           l.percent());
    for (const std::string& e : a.examples) notes.push_back(std::string(d.name) + ": adult name passed: " + e);
    for (const std::string& e : o.examples) notes.push_back(std::string(d.name) + ": ordinary name blocked: " + e);
    for (const std::string& e : t.examples) notes.push_back(std::string(d.name) + ": visited site blocked: " + e);
    for (const std::string& e : l.examples) notes.push_back(std::string(d.name) + ": listed name passed: " + e);
    if (d.degree == 3 && (o.blocked || t.blocked || l.blocked != l.total)) lowClean = false;
  }
  // The image says the most visited sites are never judged by their words:
  // what the analysis alone would say of them.
  {
    const qv::ListImage& image = lists->image();
    size_t high = 0, medium = 0;
    std::string which;
    for (const std::string& n : top) {
      qv::NameWords w;
      // The plain NameAnalysedEnd is used here, since AnalysedEnd gives 0 for every most visited
      // site and would leave nothing to analyse.
      qv::AnalyseName(image, n.c_str(), n.size(), qv::NameAnalysedEnd(n.data(), n.size()), &w);
      if (w.score >= image.model().limitHigh) ++high, which += " " + n;
      if (w.score >= image.model().limitMedium) ++medium;
    }
    // An empty set divides by 1, showing 0 %.
    printf("\nthe most visited sites are never judged by their words; the analysis alone would block %zu of them at "
           "high (%.1f %%), %zu at medium:%s\n",
           high, 100.0 * high / (top.empty() ? 1 : top.size()), medium, which.c_str());
  }
  // What no reading of these names can catch without blocking many
  // ordinary ones (plain names, ad and tracker hosts, brands seen nowhere
  // else): the held-out adult names the analysis passes even at a limit
  // that blocks a twentieth or a fiftieth of the ordinary names. A rough
  // ceiling of the recall; the limit is only measured, never shipped.
  {
    const qv::ListImage& image = lists->image();
    auto scores = [&](const std::vector<std::string>& names) {
      std::vector<int> v;
      for (const std::string& n : names) {
        qv::NameWords w;
        qv::AnalyseName(image, n.c_str(), n.size(), lists::AnalysedEnd(corpus, n), &w);
        v.push_back(w.score);
      }
      std::sort(v.rbegin(), v.rend());
      return v;
    };
    const std::vector<int> o = scores(ordinary), a = scores(adult);
    for (double share : {0.05, 0.02}) {
      if (o.empty() || a.empty()) break;
      // at is one above the score at that share's index of the descending ordinary scores, so at
      // most that share score at or above it: with 1000 names and 0.05, at most the 50 names
      // before index 50. Adult names below at are counted as passed.
      const int at = o[static_cast<size_t>(share * o.size())] + 1;
      const size_t below = static_cast<size_t>(std::count_if(a.begin(), a.end(), [at](int v) { return v < at; }));
      printf("held-out adult names the analysis passes even where it blocks %.0f %% of ordinary names: %zu (%.1f %%)\n",
             100 * share, below, 100.0 * below / a.size());
    }
  }
  printf("\n");
  for (const std::string& n : notes) printf("%s\n", n.c_str());
  // The table and notes are printed before a low-degree failure sets the exit status to 1.
  if (!lowClean) {
    fprintf(stderr, "listeval: the low degree blocks an ordinary name or passes a listed one\n");
    return 1;
  }
  return 0;
}
