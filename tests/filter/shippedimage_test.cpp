// The image `make lists` builds from lists/, as the product ships it: the
// names of its lists and their sub-names blocked at every degree, the
// ordinary names that hold an adult word passing at every degree, names on
// no list blocked by their words, the Chinese video services on the video
// list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "filter/engine.h"
#include "filter/filterlists.h"
#include "filtertestutil.h"

namespace {

std::shared_ptr<const qv::FilterLists> Shipped() {
  static std::shared_ptr<const qv::FilterLists> lists = [] {
    std::string bytes, why;
    auto l = std::make_shared<qv::FilterLists>();
    l->AddBuiltin();
    if (qv::ReadWholeFile(MOSSGRAVE_LIST_IMAGE, 64u << 20, &bytes))
      l->UseImage(std::make_shared<qv::OwnedImageBytes>(std::move(bytes)), &why);
    l->Finish();
    return l;
  }();
  return lists;
}

qv::Verdict Judge(int degree, const std::string& host, const char* extra = nullptr) {
  qv::Engine e;
  e.SetLists(Shipped());
  e.Load(qvtest::Settings({"Enable adult filter:1", "Adult filter degree:" + std::to_string(degree),
                           extra ? extra : "Web Video filter:0"})
             .c_str(),
         qvtest::TestEnvironment());
  return qvtest::DecideBytes(e, qvtest::TlsHello(host), 443);
}

TEST(ShippedImage, IsThere) {
  ASSERT_TRUE(Shipped()->hasImage()) << MOSSGRAVE_LIST_IMAGE << " is missing or refused: make lists";
  EXPECT_GT(Shipped()->domainCount(), 40000u);
}

class ListedTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ListedTest, IsBlockedAtEveryDegreeWithItsSubNames) {
  ASSERT_TRUE(Shipped()->hasImage());
  for (int degree = 1; degree <= 3; ++degree)
    for (const std::string& host : {std::string(GetParam()), "www." + std::string(GetParam()),
                                    "cdn7.media." + std::string(GetParam())}) {
      const qv::Verdict v = Judge(degree, host);
      EXPECT_TRUE(v.block && v.reason == qv::Reason::kAdult) << host << " at degree " << degree;
      EXPECT_STREQ(v.detail.c_str(), "list") << host;
    }
}

// Names of each source: the two hosts files, the UT1 categories, the
// project's own list, and a name an ordinary list held that was decided adult.
INSTANTIATE_TEST_SUITE_P(Names, ListedTest, ::testing::Values(
    "pornhub.com", "xvideos.com", "xhamster.com", "chaturbate.com", "0900-telefonerotik.de", "007milf.com",
    "10putes.com", "1001dessous.com", "hentaiheroes.com", "nhentai.to", "91porn.com"));

class OrdinaryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(OrdinaryTest, PassesAtEveryDegree) {
  ASSERT_TRUE(Shipped()->hasImage());
  for (int degree = 1; degree <= 3; ++degree) {
    const qv::Verdict v = Judge(degree, GetParam());
    EXPECT_FALSE(v.block) << GetParam() << " at degree " << degree << ": " << v.detail.c_str();
  }
}

INSTANTIATE_TEST_SUITE_P(Names, OrdinaryTest, ::testing::Values(
    // Words that hold an adult word.
    "www.essex.ac.uk", "www.sussex.ac.uk", "www.middlesex.ac.uk", "analysis.example.org", "www.therapist.com", "www.scunthorpe.gov.uk",
    "www.expertsexchange.com", "babiesexpress.com", "bestsellersexchange.com", "acornantiquesexmoor.co.uk",
    "actualitesjeuxvideo.fr",
    // Sex education and health.
    "www.doctissimo.fr", "www.onsexprime.fr", "questionsexualite.fr", "sexualityandu.ca", "masexualite.ca",
    "kinseyconfidential.org", "www.sexualhealth.com", "sexinfoonline.com", "www.sexeducation.org",
    "www.sex-education.org",
    // Manga shops and readers, and sites of every day.
    "mangakakalot.com", "www.mangapark.net", "www.manga-news.com", "mail.163.com", "www.blogger.com",
    "vk.com", "www.bilibili.com", "www.baidu.com", "www.qq.com", "www.taobao.com", "weibo.com",
    // Most visited sites, which the image says are never judged by their words.
    "akamaihd.net", "photos1.blogger.com"));

// Names on no list that their words block at the high degree: a word the
// builder found in the names weighs the adult words it holds, an adult word
// misspelt or written with digits is one.
class AnalysedTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(AnalysedTest, IsBlockedAtTheHighDegreeByTheWordThatTippedIt) {
  ASSERT_TRUE(Shipped()->hasImage());
  const qv::Verdict v = Judge(1, GetParam().first);
  EXPECT_TRUE(v.block && v.reason == qv::Reason::kAdult) << GetParam().first;
  EXPECT_NE(std::string(v.detail.c_str()).find(GetParam().second), std::string::npos) << v.detail.c_str();
  EXPECT_FALSE(Judge(3, GetParam().first).block) << GetParam().first << " at the low degree";
}

INSTANTIATE_TEST_SUITE_P(Names, AnalysedTest, ::testing::Values(
    std::make_pair("myporntv.example", "porntv"), std::make_pair("www.phimsexgay.example", "phimsexgay"),
    std::make_pair("bestp0rn.example", "p0rn")));

TEST(ShippedImage, ChineseVideoServicesAreOnTheVideoList) {
  for (const char* host : {"www.bilibili.com", "upos-sz-mirrorcos.bilivideo.com", "i0.hdslb.com", "www.iqiyi.com",
                           "www.youku.com", "www.douyin.com", "v.qq.com", "www.kuaishou.com", "www.ixigua.com"}) {
    const qv::Verdict v = Judge(3, host, "Web Video filter:1");
    EXPECT_TRUE(v.block && v.reason == qv::Reason::kVideo) << host;
  }
}

TEST(ShippedImage, TheWaysRoundTheFilterAreListed) {
  auto bits = [](const char* host) { return Shipped()->HostBits(host, strlen(host)); };
  EXPECT_EQ(bits("doh.0ms.dev") & qv::kListDoh, qv::kListDoh);
  EXPECT_EQ(bits("www.1clickvpn.com") & qv::kListVpn, qv::kListVpn);
  // Ordinary services the source lists as VPNs are left out of the list.
  for (const char* ordinary : {"salesforceliveagent.com", "www.duba.net", "savefrom.net"})
    EXPECT_EQ(bits(ordinary) & qv::kListVpn, 0) << ordinary;
}

TEST(ShippedImage, AnAnalysedBlockSaysWhichWordsTippedIt) {
  const qv::Verdict v = Judge(1, "www.free-hot-porn-videos.example");
  ASSERT_TRUE(v.block);
  const std::string detail = v.detail.c_str();
  EXPECT_EQ(detail.compare(0, 6, "words:"), 0) << detail;
  EXPECT_NE(detail.find("porn"), std::string::npos) << detail;
}

}  // namespace
