// The reorder buffer for CRYPTO data: pieces in any order, overlapping and
// repeated, its gaps, its limit and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter/cryptostream.h"

namespace {

using Stream = qv::CryptoStream;
using Add = qv::CryptoStream::AddResult;

// Builds a handshake-shaped message: type 1, a 3-byte big-endian body length, then the body.
// Message(96) is 100 bytes with the header 1, 0, 0, 96. Body bytes follow i * 31 + 7, so
// neighbouring bytes differ and a byte put in the wrong place shows.
std::vector<uint8_t> Message(size_t body) {
  std::vector<uint8_t> m = {1, static_cast<uint8_t>(body >> 16), static_cast<uint8_t>(body >> 8),
                            static_cast<uint8_t>(body)};
  for (size_t i = 0; i < body; ++i) m.push_back(static_cast<uint8_t>(i * 31 + 7));
  return m;
}

struct Piece {
  // A half-open range [from, to) of the message.
  size_t from, to;
};

TEST(CryptoStream, PiecesInAnyOrder) {
  const std::vector<uint8_t> m = Message(96);  // 100 bytes
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
  } cases[] = {
      {"in order", {{0, 40}, {40, 100}}},
      {"backwards", {{90, 100}, {50, 90}, {10, 50}, {0, 10}}},
      {"overlapping", {{30, 70}, {0, 35}, {20, 80}, {60, 100}}},
      {"repeated", {{0, 50}, {0, 50}, {50, 90}, {50, 90}, {90, 100}}},
      {"one byte at a time, from the end", {}},
  };
  // This fills the last case with offsets 99 down to 0. The test i-- > 0 stops after 0 without the
  // unsigned index wrapping.
  for (size_t i = 100; i-- > 0;) cases[4].pieces.push_back({i, i + 1});
  for (const Case& c : cases) {
    Stream s;
    // Every case starts from a fresh stream. Every piece must be accepted, and the message may
    // count as whole only once the last piece is in.
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& p = c.pieces[i];
      ASSERT_EQ(s.Add(p.from, m.data() + p.from, p.to - p.from), Add::kAdded) << c.what;
      if (i + 1 < c.pieces.size()) {
        EXPECT_EQ(s.WholeMessage(), 0u) << c.what << " after piece " << i;
      }
    }
    ASSERT_EQ(s.WholeMessage(), 100u) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(s.data(), s.data() + 100), m) << c.what;
  }
}

TEST(CryptoStream, Gaps) {
  const std::vector<uint8_t> m = Message(96);
  Stream s;
  // After these three adds the stream holds [10,15) and [30,40), and [12,20) overlaps and extends
  // the first, giving [10,20). The gaps are therefore [0,10) and [20,30); nothing past end 40
  // counts as a gap.
  s.Add(10, m.data() + 10, 5);
  s.Add(30, m.data() + 30, 10);
  s.Add(12, m.data() + 12, 8);
  Stream::Range gaps[4];
  ASSERT_EQ(s.Gaps(gaps, 4), 2u);
  EXPECT_EQ(gaps[0].begin, 0u);
  EXPECT_EQ(gaps[0].end, 10u);
  EXPECT_EQ(gaps[1].begin, 20u);
  EXPECT_EQ(gaps[1].end, 30u);
  // The return value is the total number of gaps, even when fewer fit in the array, so a caller
  // can tell the list was cut short.
  EXPECT_EQ(s.Gaps(gaps, 1), 2u);  // counts beyond what it may write
  // Nothing is contiguous yet because byte 0 is still missing.
  EXPECT_EQ(s.contiguous(), 0u);
  EXPECT_EQ(s.end(), 40u);
  // Filling [0,10) joins [10,20), so the contiguous prefix grows to 20 and one gap is left.
  s.Add(0, m.data(), 10);
  EXPECT_EQ(s.contiguous(), 20u);
  ASSERT_EQ(s.Gaps(gaps, 4), 1u);
  EXPECT_EQ(gaps[0].begin, 20u);
  s.Add(20, m.data() + 20, 10);
  EXPECT_EQ(s.Gaps(gaps, 4), 0u);
  EXPECT_EQ(s.contiguous(), 40u);
}

TEST(CryptoStream, TheMessageHeader) {
  Stream s;
  uint8_t type = 0;
  size_t whole = 0;
  const uint8_t head[] = {2, 0, 1, 0};
  // With only 3 of the 4 header bytes present, no header can be read.
  s.Add(0, head, 3);
  EXPECT_FALSE(s.MessageHeader(&type, &whole));
  s.Add(3, head + 3, 1);
  ASSERT_TRUE(s.MessageHeader(&type, &whole));
  EXPECT_EQ(type, 2);
  // The header {2, 0, 1, 0} gives type 2 and body length 0x000100 = 256, so the whole message is 4
  // + 256 = 260 bytes. Only 4 are present, so WholeMessage stays 0.
  EXPECT_EQ(whole, 4u + 256u);
  EXPECT_EQ(s.WholeMessage(), 0u);
  // A message of no body is whole at once.
  Stream empty;
  const uint8_t none[] = {1, 0, 0, 0};
  empty.Add(0, none, 4);
  EXPECT_EQ(empty.WholeMessage(), 4u);
}

TEST(CryptoStream, ConflictingBytesSpoilIt) {
  const std::vector<uint8_t> m = Message(96);
  std::vector<uint8_t> other = m;
  other[55] ^= 0x20;
  Stream s;
  ASSERT_EQ(s.Add(40, m.data() + 40, 20), Add::kAdded);
  // This piece overlaps [40,60) with byte 55 changed, so it is refused. From then on the stream
  // stays spoiled: a later full add also returns kConflict, and contiguous is 0.
  ASSERT_EQ(s.Add(50, other.data() + 50, 10), Add::kConflict);
  EXPECT_TRUE(s.conflict());
  EXPECT_EQ(s.Add(0, m.data(), 100), Add::kConflict);  // and takes nothing more
  EXPECT_EQ(s.contiguous(), 0u);
}

TEST(CryptoStream, TheLimit) {
  // The buffer is kLimit + 10 bytes, so every length in the table reads inside it.
  std::vector<uint8_t> big(Stream::kLimit + 10, 0x42);
  struct Case {
    const char* what;
    uint64_t offset;
    size_t length;
    Add result;
    size_t end;
  } cases[] = {
      {"up to the limit", 0, Stream::kLimit, Add::kAdded, Stream::kLimit},
      {"the last byte", Stream::kLimit - 1, 1, Add::kAdded, Stream::kLimit},
      {"across it", Stream::kLimit - 4, 10, Add::kOverLimit, Stream::kLimit},
      {"at it", Stream::kLimit, 1, Add::kOverLimit, 0},
      {"far past it", uint64_t{1} << 61, 5, Add::kOverLimit, 0},
  };
  // Each case uses a fresh stream. Once kOverLimit is returned it sticks, so even an in-range add
  // of 4 bytes is refused. An offset of 1 << 61 must be refused, not wrapped. Crossing the limit
  // leaves end at kLimit, while starting at or past it leaves end at 0.
  for (const Case& c : cases) {
    Stream s;
    EXPECT_EQ(s.Add(c.offset, big.data(), c.length), c.result) << c.what;
    EXPECT_EQ(s.end(), c.end) << c.what;
    EXPECT_EQ(s.overLimit(), c.result == Add::kOverLimit) << c.what;
    if (c.result == Add::kOverLimit) {
      EXPECT_EQ(s.Add(0, big.data(), 4), Add::kOverLimit) << c.what;
    }
  }
}

TEST(CryptoStream, TakeAndClearGiveTheMemoryBack) {
  const std::vector<uint8_t> m = Message(96);
  Stream s;
  s.Add(0, m.data(), 100);
  // Take hands back the bytes and leaves the stream empty, with end and contiguous at 0.
  const std::vector<uint8_t> taken = s.Take();
  EXPECT_EQ(taken, m);
  EXPECT_EQ(s.end(), 0u);
  EXPECT_EQ(s.contiguous(), 0u);
  s.Add(5, m.data(), 3);
  // Clear drops the partial piece at offset 5, so a later full add of all 100 bytes completes the
  // message again.
  s.Clear();
  EXPECT_EQ(s.end(), 0u);
  EXPECT_EQ(s.Add(0, m.data(), 100), Add::kAdded);
  EXPECT_EQ(s.WholeMessage(), 100u);
}

}  // namespace
