// The name analysis over a small image: how names split into words, what
// they score, what the verdict says decided it, and which degree blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "filter/engine.h"
#include "filter/filterlists.h"
#include "filter/imagewriter.h"
#include "filter/nameanalysis.h"
#include "filtertestutil.h"

namespace {

std::shared_ptr<const qv::FilterLists> SmallLists() {
  static std::shared_ptr<const qv::FilterLists> lists = [] {
    auto l = std::make_shared<qv::FilterLists>();
    l->AddBuiltin();
    std::string why;
    l->UseImage(std::make_shared<qv::OwnedImageBytes>(qvtest::SmallImage()), &why);
    l->Finish();
    return l;
  }();
  return lists;
}

// The words a name splits into, '?' before a run no word covers, '#' for digits.
std::string Split(const std::string& host, int* score = nullptr) {
  qv::NameWords w;
  qv::HostName padded;
  padded.assign(host.data(), host.size());
  SmallLists()->AnalysePadded(padded.c_str(), padded.size(), &w);
  std::string out;
  for (size_t i = 0; i < w.count; ++i) {
    const qv::NameToken& t = w.tokens[i];
    if (!out.empty()) out += ' ';
    if (t.kind == qv::TokenKind::kNumber) out += '#';
    else out += (t.kind == qv::TokenKind::kUnknown ? "?" : "") + host.substr(t.start, t.length);
  }
  if (score) *score = w.score;
  return out;
}

struct SplitCase {
  const char* host;
  const char* words;
  int score;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, WordsAndScore) {
  int score = 0;
  EXPECT_EQ(Split(GetParam().host, &score), GetParam().words) << GetParam().host;
  EXPECT_EQ(score, GetParam().score) << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P(Names, SplitTest, ::testing::Values(
    // The cheapest split: one word over two, two words over three.
    SplitCase{"therapist.example", "therapist", -100}, SplitCase{"theporn.example", "the porn", 450},
    SplitCase{"expertsexchange.example", "experts exchange", -140}, SplitCase{"essex.example", "essex", -200},
    // Each distinct word once; labels and parts of labels alike; "www" and the public suffix left out.
    SplitCase{"tubetube.example", "tube tube", 200}, SplitCase{"sex-tube.example", "sex tube", 650},
    SplitCase{"www.tubexx.example", "tube ?xx", 200}, SplitCase{"porn.co.uk", "porn", 500},
    SplitCase{"sex.porn.tube.example", "sex porn tube", 1250}, SplitCase{"123porn.example", "# porn", 500},
    // Under a platform, a name's own labels alone; the platform itself is a name like any.
    SplitCase{"cats.tubehost.example", "?cats", -100}, SplitCase{"cats.tubehosting.example", "?cats tube ?hosting", 200},
    SplitCase{"tubehost.example", "tube ?host", 200},
    // A site of every day is not read at all; a name under it is read by its own labels.
    SplitCase{"porntube.example", "", -100}, SplitCase{"www.porntube.example", "", -100},
    SplitCase{"sex.porntube.example", "sex", 350},
    SplitCase{"example", "", -100}, SplitCase{"", "", -100}));

TEST(NameAnalysis, ALabelLongerThanAPieceIsReadInPieces) {
  const std::string host = std::string(70, 'q') + "porn.example";
  int score = 0;
  Split(host, &score);
  EXPECT_EQ(score, 500);
  // A word across the seam of two pieces is not found.
  const std::string across = std::string(62, 'q') + "porn.example";
  Split(across, &score);
  EXPECT_EQ(score, -100);
}

TEST(NameAnalysis, TheExplanationNamesTheHeaviestWords) {
  const std::string host = "sex-porn-tube.example";
  qv::HostName padded;
  padded.assign(host.data(), host.size());
  qv::NameWords w;
  SmallLists()->AnalysePadded(padded.c_str(), padded.size(), &w);
  char text[64];
  EXPECT_EQ(std::string(text, qv::ExplainName(w, host.c_str(), host.size(), text, sizeof text)), "words:porn+sex+tube");
  EXPECT_EQ(std::string(text, qv::ExplainName(w, host.c_str(), host.size(), text, 16)), "words:porn+sex");
  EXPECT_EQ(std::string(text, qv::ExplainName(w, host.c_str(), host.size(), text, 7)), "");
}

struct DegreeCase {
  const char* host;
  int blockedFrom;        // the least strict degree that blocks: 3 low, 2 medium, 1 high, 0 none
  const char* detail;     // at the high degree
};

class DegreeTest : public ::testing::TestWithParam<DegreeCase> {};

TEST_P(DegreeTest, LowListsMediumAndHighAnalyse) {
  for (int degree = 1; degree <= 3; ++degree) {
    qv::Engine e;
    e.SetLists(SmallLists());
    e.Load(qvtest::Settings({"Enable adult filter:1", "Adult filter degree:" + std::to_string(degree)}).c_str(),
           qvtest::TestEnvironment());
    const qv::Verdict v = qvtest::DecideBytes(e, qvtest::TlsHello(GetParam().host), 443);
    EXPECT_EQ(v.block, degree <= GetParam().blockedFrom) << GetParam().host << " at degree " << degree;
    if (v.block) {
      EXPECT_EQ(v.reason, qv::Reason::kAdult);
      if (degree == 1) {
        EXPECT_STREQ(v.detail.c_str(), GetParam().detail);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DegreeTest, ::testing::Values(
    DegreeCase{"www.listed.example", 3, "list"}, DegreeCase{"cdn.www.listed.example", 3, "list"},
    DegreeCase{"www.pornhub.com", 3, "list"}, DegreeCase{"theporn.example", 2, "words:porn"},
    DegreeCase{"sex-tube.example", 2, "words:sex+tube"}, DegreeCase{"tubetube.example", 1, "words:tube"},
    DegreeCase{"therapist.example", 0, ""}, DegreeCase{"essex.example", 0, ""},
    DegreeCase{"expertsexchange.example", 0, ""},
    // The keywords no longer score a name when an image judges it.
    DegreeCase{"actualitesjeuxvideo.example", 0, ""}));

TEST(NameAnalysis, WithoutAnImageTheKeywordsScoreTheName) {
  qv::Engine e;
  qvtest::LoadEngine(&e, qvtest::Settings({"Enable adult filter:1", "Adult filter degree:1"}));
  const qv::Verdict v = qvtest::DecideBytes(e, qvtest::TlsHello("actualitesjeuxvideo.example"), 443);
  EXPECT_TRUE(v.block);
  EXPECT_STREQ(v.detail.c_str(), "keywords:xvideo");
}

TEST(NameAnalysis, ThePathOfAPlainRequestIsStillScoredByKeywords) {
  qv::Engine e;
  e.SetLists(SmallLists());
  e.Load(qvtest::Settings({"Enable adult filter:1", "Adult filter degree:1"}).c_str(), qvtest::TestEnvironment());
  const qv::Verdict v =
      qvtest::DecideBytes(e, qvtest::Bytes("GET /hentai/index.html HTTP/1.1\r\nHost: cats.example\r\n\r\n"), 80);
  EXPECT_TRUE(v.block);
  EXPECT_STREQ(v.detail.c_str(), "keywords:hentai");
  EXPECT_FALSE(qvtest::DecideBytes(e, qvtest::Bytes("GET /cats.html HTTP/1.1\r\nHost: cats.example\r\n\r\n"), 80).block);
}

// An image whose model reads grams of five: a few grams weighed, "essex"
// read whole.
const qv::ListImage& GramImage() {
  static const std::string bytes = [] {
    qv::ImageWriter w;
    w.AddWord("porn", 600, 500);
    w.AddWord("essex", -100, 900, true);
    const struct {
      const char* gram;
      int weight;
    } grams[] = {{"^porn", 30}, {"porn$", 70}, {"^esse", 500}, {"^x$", 40}, {"^qqqq", 300}, {"^xpor", 20}};
    for (const auto& g : grams) w.AddFeature(qv::GramFeature(g.gram, strlen(g.gram)), g.weight);
    qv::ImageModel m = {};
    m.bias = -100;
    m.limitHigh = m.limitMedium = 200;
    m.unknownCost = 1500;
    m.numberCost = 800;
    m.gramLength = 5;
    w.SetModel(m);
    return w.Finish(1);
  }();
  static const qv::ListImage image = [] {
    qv::ListImage i;
    std::string why;
    i.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why);
    return i;
  }();
  return image;
}

struct GramCase {
  const char* host;
  int score;
};

class GramTest : public ::testing::TestWithParam<GramCase> {};

TEST_P(GramTest, GramsOfEachPartWeighOnce) {
  const std::string host = GetParam().host;
  qv::NameWords w;
  qv::AnalyseName(GramImage(), host.c_str(), host.size(), qv::NameAnalysedEnd(host.c_str(), host.size()), &w);
  EXPECT_EQ(w.score, GetParam().score) << host;
}

INSTANTIATE_TEST_SUITE_P(Names, GramTest, ::testing::Values(
    // The word and the grams at both ends of its part.
    GramCase{"porn.example", 600},
    // "porn$" ends both parts and weighs once.
    GramCase{"porn-xporn.example", 620},
    // A part shorter than a gram is one gram, marks and all.
    GramCase{"x.example", -60},
    // A part holding a word read whole has no grams ("^esse" weighs nothing).
    GramCase{"essex.example", -200}, GramCase{"essex-porn.example", 500},
    // Without the word the grams still read its letters.
    GramCase{"qqqqq.example", 200},
    // Six grams: each weighs half ("^qqqq" 150), by the whole root of their number.
    GramCase{"qqqqqqqq.example", 50}));

TEST(NameAnalysis, TheExplanationNamesAGramOutsideTheWordsItNames) {
  const struct {
    const char* host;
    const char* text;
  } cases[] = {{"qqqqq.example", "words:^qqqq"}, {"porn.example", "words:porn"}, {"xporn.example", "words:porn+^xpor"}};
  for (const auto& c : cases) {
    const std::string host = c.host;
    qv::NameWords w;
    qv::AnalyseName(GramImage(), host.c_str(), host.size(), qv::NameAnalysedEnd(host.c_str(), host.size()), &w);
    char text[64];
    EXPECT_EQ(std::string(text, qv::ExplainName(w, host.c_str(), host.size(), text, sizeof text)), c.text) << c.host;
  }
}

}  // namespace
