// Putting one side's segments back in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mgfilter/tcpstream.h"

namespace {

struct Seg {
  uint32_t seq;  // from the stream's first sequence number
  std::string bytes;
  // Left 0, the captured length is used; only the cut-short case has sequence space on the wire
  // that was not captured.
  size_t wire = 0;  // on the wire when more than captured
};

struct StreamCase {
  const char* name;
  uint32_t first;  // the stream's first sequence number
  std::vector<Seg> segments;
  // runs and flushed are compared run by run, so how the bytes are split matters as well as their
  // order.
  std::vector<std::string> runs;  // what comes out, run by run, before Flush
  std::vector<std::string> flushed;
};

class TcpStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TcpStreamTest, GivesOutBytesInOrder) {
  const StreamCase& c = GetParam();
  mgfilter::TcpStream s;
  s.Start(c.first);
  std::vector<std::string> out;
  auto deliver = [&out](const uint8_t* d, size_t n) { out.emplace_back(reinterpret_cast<const char*>(d), n); };
  for (const Seg& g : c.segments) {
    const auto* data = reinterpret_cast<const uint8_t*>(g.bytes.data());
    // Offsets are added to first in uint32_t, so they wrap: from 0xFFFFFFFE, offset 2 lands at 0
    // and offset 4 at 2.
    s.Add(c.first + g.seq, data, g.bytes.size(), g.wire ? g.wire : g.bytes.size(), deliver);
  }
  EXPECT_EQ(out, c.runs) << c.name;
  out.clear();
  // Flush gives out what still waits behind a gap, and afterwards nothing may be held.
  s.Flush(deliver);
  EXPECT_EQ(out, c.flushed) << c.name;
  EXPECT_EQ(s.heldBytes(), 0u);
}

// overlap trimmed: abcd covers 0 to 4, so cdef at 2 gives only ef. cut short: the first segment
// advances by its 4 wire bytes, so ef at 4 follows at once and the late CD at 2 is dropped. a gap
// never filled: fg and j wait until Flush, as two runs.
INSTANTIATE_TEST_SUITE_P(Cases, TcpStreamTest, ::testing::Values(
    StreamCase{"in order", 1000, {{0, "abc"}, {3, "def"}}, {"abc", "def"}, {}},
    StreamCase{"out of order", 1000, {{3, "def"}, {6, "gh"}, {0, "abc"}}, {"abc", "def", "gh"}, {}},
    StreamCase{"retransmitted", 1000, {{0, "abc"}, {0, "abc"}, {3, "def"}, {0, "abc"}}, {"abc", "def"}, {}},
    StreamCase{"overlap trimmed", 1000, {{0, "abcd"}, {2, "cdef"}}, {"abcd", "ef"}, {}},
    StreamCase{"held overlap", 1000, {{4, "efgh"}, {2, "cdef"}, {0, "ab"}}, {"ab", "cdef", "gh"}, {}},
    StreamCase{"a longer copy of a held one", 1000, {{3, "d"}, {3, "def"}, {0, "abc"}}, {"abc", "def"}, {}},
    StreamCase{"wraps past 2^32", 0xFFFFFFFE, {{2, "cd"}, {0, "ab"}, {4, "ef"}}, {"ab", "cd", "ef"}, {}},
    StreamCase{"before the start", 1000, {{0xFFFFFFF0u, "old"}, {0, "new"}}, {"new"}, {}},
    StreamCase{"a gap never filled", 1000, {{0, "ab"}, {5, "fg"}, {9, "j"}}, {"ab"}, {"fg", "j"}},
    StreamCase{"cut short by the capture", 1000, {{0, "ab", 4}, {4, "ef"}, {2, "CD"}}, {"ab", "ef"}, {}}),
    [](const ::testing::TestParamInfo<StreamCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Byte 0 never comes, so every segment waits; past the held bound the gap is given up, and after
// Flush all 1000 bytes of every segment have been given.
TEST(TcpStream, HeldBytesAreBounded) {
  mgfilter::TcpStream s;
  s.Start(0);
  size_t given = 0;
  auto deliver = [&given](const uint8_t*, size_t n) { given += n; };
  // One byte lost at the start, then more segments than may wait on it.
  const std::string segment(1000, 'x');
  for (size_t i = 0; i < mgfilter::TcpStream::kMaxHeldSegments + 10; ++i)
    s.Add(static_cast<uint32_t>(1 + i * segment.size()), reinterpret_cast<const uint8_t*>(segment.data()),
          segment.size(), segment.size(), deliver);
  EXPECT_LE(s.heldBytes(), mgfilter::TcpStream::kMaxHeldBytes);
  EXPECT_GT(given, 0u) << "past the bound the gap is given up";
  s.Flush(deliver);
  EXPECT_EQ(given, (mgfilter::TcpStream::kMaxHeldSegments + 10) * segment.size());
}

// Without Start, Add must deliver nothing.
TEST(TcpStream, NothingBeforeStart) {
  mgfilter::TcpStream s;
  bool called = false;
  s.Add(5, reinterpret_cast<const uint8_t*>("abc"), 3, 3, [&called](const uint8_t*, size_t) { called = true; });
  EXPECT_FALSE(called);
}

}  // namespace
