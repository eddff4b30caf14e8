// The list image: what a good one holds, and every way a damaged one is
// refused while the built-in lists go on blocking.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/engine.h"
#include "filter/filterlists.h"
#include "filter/imagewriter.h"
#include "filter/listimage.h"
#include "filtertestutil.h"

namespace {

using qvtest::SmallImage;

// Wraps a string as the shared image bytes that both `FilterLists::UseImage` and
// `Environment::listImage` take.
std::shared_ptr<const qv::ImageBytes> Bytes(const std::string& s) { return std::make_shared<qv::OwnedImageBytes>(s); }

// Looks a host up by its data and length. The result is the joined list bits, and 0 when no list
// holds the host.
uint16_t Bits(const qv::FilterLists& l, const std::string& host) { return l.HostBits(host.data(), host.size()); }

// The built-in lists go in before the image and `Finish` comes after it. A domain from the image
// also covers its subdomains, and a built-in domain keeps its bit alongside the image's.
TEST(ListImage, ItsListsJoinTheBuiltInOnes) {
  qv::FilterLists l;
  l.AddBuiltin();
  std::string why;
  ASSERT_TRUE(l.UseImage(Bytes(SmallImage()), &why)) << why;
  l.Finish();
  EXPECT_EQ(Bits(l, "listed.example"), qv::kListAdult);
  EXPECT_EQ(Bits(l, "a.b.listed.example"), qv::kListAdult);
  EXPECT_EQ(Bits(l, "notlisted.example"), 0);
  EXPECT_EQ(Bits(l, "ads.example"), qv::kListPopup);
  EXPECT_EQ(Bits(l, "www.pornhub.com") & qv::kListAdult, qv::kListAdult);  // built in
  EXPECT_EQ(l.NameLimit(true), 200);
  EXPECT_EQ(l.NameLimit(false), 400);
}

// An image as a test damages it: the bytes, and whether the checksum is
// made right after the change (so that what stands behind it is read).
struct Damage {
  // Names the case. The instantiation's name generator also turns it into the test's name.
  const char* what;
  void (*apply)(std::string* image);
  // When true, `Reseal` makes the checksum right after the damage, so `Open` must refuse the
  // damaged field itself rather than a bad checksum.
  bool reseal;
};

// Writes the raw bytes of `v` at offset `at`, in host byte order. `at + sizeof v` must lie within
// the string.
template <typename T>
void Put(std::string* s, size_t at, T v) {
  memcpy(&(*s)[at], &v, sizeof v);
}
// Offset of the section table entry of a kind (entries of 32 bytes after the header).
size_t Entry(const std::string& s, uint32_t kind) {
  // Walks only whole 32-byte entries, reading each one's kind from its first 4 bytes. It returns 0
  // when no entry has that kind.
  for (size_t at = qv::kImageHeaderSize; at + 32 <= s.size(); at += 32) {
    uint32_t k;
    memcpy(&k, &s[at], 4);
    if (k == kind) return at;
  }
  return 0;
}
// Reads the 8 bytes at entry + 16 as the section's offset. The damages below also write entry + 24
// as a length, entry + 4 as a table size and entry + 8 as a probe limit.
uint64_t SectionOffset(const std::string& s, uint32_t kind) {
  uint64_t v;
  memcpy(&v, &s[Entry(s, kind) + 16], 8);
  return v;
}

// Cases without a reseal are refused by the checksum. Cutting one byte appears both ways, so the
// size check is reached too.
const Damage kDamages[] = {
    {"zero length", [](std::string* s) { s->clear(); }, false},
    {"cut to its header", [](std::string* s) { s->resize(qv::kImageHeaderSize - 1); }, false},
    {"cut in half", [](std::string* s) { s->resize(s->size() / 2); }, false},
    {"cut by one byte", [](std::string* s) { s->pop_back(); }, false},
    {"cut by one byte, checksum made right", [](std::string* s) { s->pop_back(); }, true},
    {"one byte more", [](std::string* s) { s->push_back('\0'); }, true},
    {"another magic", [](std::string* s) { (*s)[0] = 'X'; }, true},
    {"a newer format", [](std::string* s) { Put<uint32_t>(s, 8, qv::kImageVersion + 1); }, true},
    {"an older format", [](std::string* s) { Put<uint32_t>(s, 8, 0); }, true},
    {"a byte of the records changed", [](std::string* s) { (*s)[SectionOffset(*s, qv::kSectionDomainRecords) + 9] ^= 1; }, false},
    {"a section past the end", [](std::string* s) { Put<uint64_t>(s, Entry(*s, qv::kSectionWordSlots) + 16, s->size()); }, true},
    {"a section of no length", [](std::string* s) { Put<uint64_t>(s, Entry(*s, qv::kSectionModel) + 24, 0); }, true},
    {"a table not a power of two", [](std::string* s) { Put<uint32_t>(s, Entry(*s, qv::kSectionDomainSlots) + 4, 24); }, true},
    {"a probe limit past the table", [](std::string* s) { Put<uint32_t>(s, Entry(*s, qv::kSectionWordSlots) + 8, 1u << 30); }, true},
    {"a section twice", [](std::string* s) { Put<uint32_t>(s, Entry(*s, qv::kSectionModel), qv::kSectionWordLengths); }, true},
    {"a model whose costs could overflow", [](std::string* s) { Put<int32_t>(s, SectionOffset(*s, qv::kSectionModel) + 12, -5); }, true},
    {"a model of grams too long", [](std::string* s) { Put<int32_t>(s, SectionOffset(*s, qv::kSectionModel) + 20, 9); }, true},
};

class DamagedImageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedImageTest, IsRefusedAndTheBuiltInListsStillBlock) {
  std::string image = SmallImage();
  GetParam().apply(&image);
  // Below `kImageHeaderSize` there is no header to hold a checksum, so no reseal is tried.
  if (GetParam().reseal && image.size() >= qv::kImageHeaderSize) qvtest::Reseal(&image);
  qv::ListImage view;
  std::string why;
  EXPECT_FALSE(view.Open(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &why));
  EXPECT_FALSE(why.empty());
  // A view whose `Open` failed still answers lookups, always with 0.
  EXPECT_EQ(view.DomainBits(0, "x", 1), 0);

  // The engine says so in a line and goes on with the built-in lists.
  static std::vector<std::string> lines;
  // The log lambda captures nothing, so it can reach only a static vector. The vector outlives
  // each parameter, hence the clear.
  lines.clear();
  qv::Environment env = qvtest::TestEnvironment();
  env.listImage = Bytes(image);
  env.log = [](const std::string& line) { lines.push_back(line); };
  qv::Engine e;
  e.Load(qvtest::Settings({"Enable adult filter:1", "Adult filter degree:3"}).c_str(), env);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("refused"), std::string::npos) << lines[0];
  EXPECT_TRUE(qvtest::DecideBytes(e, qvtest::TlsHello("www.pornhub.com"), 443).block);
  EXPECT_FALSE(qvtest::DecideBytes(e, qvtest::TlsHello("www.listed.example"), 443).block);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) {
                           std::string n;
                           // Every byte that is not a letter or digit becomes '_', e.g. "cut by
                           // one byte, checksum made right" →
                           // "cut_by_one_byte__checksum_made_right". The cast keeps `isalnum` off
                           // negative chars.
                           for (const char* c = i.param.what; *c; ++c) n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

TEST(ListImage, EveryChangeOfOneByteIsRefused) {
  const std::string good = SmallImage();
  std::string why;
  for (size_t at = 0; at < good.size(); ++at)
    for (uint8_t flip : {0x01, 0x80}) {
      // Each byte has bit 0 and bit 7 flipped, except the eight checksum bytes, which get only the
      // 0x01 flip.
      if (at >= qv::kImageChecksumAt && at < qv::kImageChecksumAt + 8 && flip == 0x80) continue;
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ flip);
      qv::ListImage view;
      EXPECT_FALSE(view.Open(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &why)) << at;
    }
}

// The second image holds only `other.example`. `SetLists(nullptr)` goes before `Load`, so `next`
// matches only by that image, while `first`, loaded from `SmallImage`, still blocks
// `listed.example`.
TEST(ListImage, AnEngineTakesUpAnImageGivenInPlaceOfAnother) {
  qv::ImageWriter other;
  other.AddDomain("other.example", qv::kListAdult);
  qv::ImageModel m = {};
  m.unknownCost = 1500, m.numberCost = 800, m.limitHigh = m.limitMedium = 1000;
  other.SetModel(m);
  const std::string second = other.Finish(2);
  qv::Environment env = qvtest::TestEnvironment();
  const std::string settings = qvtest::Settings({"Enable adult filter:1", "Adult filter degree:3"});
  env.listImage = Bytes(SmallImage());
  qv::Engine first;
  first.Load(settings.c_str(), env);
  env.listImage = Bytes(second);
  qv::Engine next;
  next.SetLists(nullptr);
  next.Load(settings.c_str(), env);
  EXPECT_TRUE(qvtest::DecideBytes(first, qvtest::TlsHello("listed.example"), 443).block);
  EXPECT_FALSE(qvtest::DecideBytes(next, qvtest::TlsHello("listed.example"), 443).block);
  EXPECT_TRUE(qvtest::DecideBytes(next, qvtest::TlsHello("www.other.example"), 443).block);
}

}  // namespace
