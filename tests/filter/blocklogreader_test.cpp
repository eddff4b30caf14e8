// Reading the block log back: good lines taken apart, damaged ones refused,
// and a file walked from its end in pieces of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/blocklog.h"
#include "filter/blocklogreader.h"

namespace {

// Turns a pointer and length from a parsed entry into a string, with a null pointer becoming
// "(none)". This tells a field the parser left unset from one it found empty: the "no program, no
// site" case expects "" for its present but empty program, while a line with no fifth field
// expects "(none)" for its detail.
std::string Field(const char* s, size_t n) { return s ? std::string(s, n) : std::string("(none)"); }

// Each case is read in the default mode, without the UTF-8 flag, and checked field by field: the
// reason word as a qv::Reason, the whole program path, the file name at its end, the site as
// written and the optional fifth field.
TEST(BlockLogLine, GoodLinesAreTakenApart) {
  const struct {
    // The label SCOPED_TRACE shows when a check of this case fails.
    const char* what;
    std::string line;
    qv::Reason reason;
    const char* program;
    // The part of the path from nameAt to its end. In the trail-byte case it must start at the
    // 0x81 byte, not after the 0x5C byte that follows it.
    const char* name;
    const char* site;
    // "(none)" where the parser leaves detail null. The "an empty fifth field" case shows that a
    // tab followed by nothing also reads as null, not as an empty string.
    const char* detail;
  } cases[] = {
      {"a name", "2026-12-11 08:01:02\tC:\\Program Files\\Mozilla Firefox\\firefox.exe\tadult\twww.beeg.com",
       qv::Reason::kAdult, "C:\\Program Files\\Mozilla Firefox\\firefox.exe", "firefox.exe", "www.beeg.com",
       "(none)"},
      {"an address", "2026-12-11 08:01:02\tC:\\Program Files\\QQ\\qq.exe\tchat\t93.184.216.34:443",
       qv::Reason::kChat, "C:\\Program Files\\QQ\\qq.exe", "qq.exe", "93.184.216.34:443", "(none)"},
      {"IPv6", "2026-02-28 23:59:59\tD:\\g.exe\ttime\t[2001:db8::1]:443", qv::Reason::kTime, "D:\\g.exe", "g.exe",
       "[2001:db8::1]:443", "(none)"},
      {"what decided", "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.example\twords:porn+tube", qv::Reason::kAdult,
       "C:\\b.exe", "b.exe", "x.example", "words:porn+tube"},
      {"more after the account is ignored",
       "2026-12-11 08:01:02\tC:\\b.exe\tsite\tx.example\tlist\tS-1-5-18\tNT AUTHORITY\\SYSTEM\tfuture\t\x01",
       qv::Reason::kSite, "C:\\b.exe", "b.exe", "x.example", "list"},
      {"an empty fifth field", "2026-12-11 08:01:02\tC:\\b.exe\tvideo\tv.example\t", qv::Reason::kVideo, "C:\\b.exe",
       "b.exe", "v.example", "(none)"},
      // 腾讯 in GBK; 乗 (0x81 0x5C in GBK) ends in a byte that looks like '\'.
      {"a GBK path", "2024-02-29 00:00:00\tC:\\\xCC\xDA\xD1\xB6\\\x81\x5C\\qq.exe\tprogram\tqq.com",
       qv::Reason::kProgram, "C:\\\xCC\xDA\xD1\xB6\\\x81\x5C\\qq.exe", "qq.exe", "qq.com", "(none)"},
      {"a file name with a trail byte like '\\'", "2026-12-11 08:01:02\tC:\\g\\\x81\x5Cx.exe\tbypass\tdns.google",
       qv::Reason::kBypass, "C:\\g\\\x81\x5Cx.exe", "\x81\x5Cx.exe", "dns.google", "(none)"},
      {"no program, no site", "2026-12-11 08:01:02\t\tpopup\t", qv::Reason::kPopup, "", "", "", "(none)"},
      {"slashes", "2026-12-11 08:01:02\tC:/x/y.exe\tflash\tf.example", qv::Reason::kFlash, "C:/x/y.exe", "y.exe",
       "f.example", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qv::BlockLogEntry e;
    // ASSERT ends the whole test on a refused line, so the fields below are never read from an
    // entry the parser did not fill.
    ASSERT_TRUE(qv::ParseBlockLogLine(c.line.data(), c.line.size(), &e));
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(Field(e.program, e.programLength), c.program);
    // nameAt is an offset into program, so the name is the last programLength - nameAt bytes. For
    // "C:\b.exe", 8 bytes long, nameAt is 3 and the name is "b.exe"; for the empty program the
    // name must come out empty.
    EXPECT_EQ(std::string(e.program + e.nameAt, e.programLength - e.nameAt), c.name);
    EXPECT_EQ(Field(e.site, e.siteLength), c.site);
    EXPECT_EQ(Field(e.detail, e.detailLength), c.detail);
  }
  // The account's fields, where a line has them.
  const struct {
    const char* what;
    std::string tail;  // after the site
    const char* detail;
    const char* sid;
    const char* name;
  } accounts[] = {
      {"none: an older line", "", "(none)", "(none)", "(none)"},
      {"none: a line with what decided", "\tlist", "list", "(none)", "(none)"},
      {"SID and name", "\t\tS-1-5-21-1-2-3-1001\tPC\\kid", "(none)", "S-1-5-21-1-2-3-1001", "PC\\kid"},
      {"with what decided", "\twords:porn\tS-1-5-18\tNT AUTHORITY\\SYSTEM", "words:porn", "S-1-5-18",
       "NT AUTHORITY\\SYSTEM"},
      {"the name not known yet", "\t\tS-1-5-21-1-2-3-1001\t", "(none)", "S-1-5-21-1-2-3-1001", "(none)"},
      {"the SID not learned", "\t\t\t", "(none)", "(none)", "(none)"},
      {"a GBK name", "\t\tS-1-5-21-1-2-3-1002\tPC\\\xD0\xA1\xC3\xF7", "(none)", "S-1-5-21-1-2-3-1002",
       "PC\\\xD0\xA1\xC3\xF7"},
  };
  // Every row shares the same four leading fields, so only the tail varies. The "name not known
  // yet" row shows a trailing empty field reading as null, and "\t\t\t" shows three empty fields
  // all reading as null.
  for (const auto& c : accounts) {
    SCOPED_TRACE(c.what);
    const std::string line = "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.example" + c.tail;
    qv::BlockLogEntry e;
    ASSERT_TRUE(qv::ParseBlockLogLine(line.data(), line.size(), &e));
    EXPECT_EQ(Field(e.detail, e.detailLength), c.detail);
    // account carries the SID, and accountName carries the name beside it.
    EXPECT_EQ(Field(e.account, e.accountLength), c.sid);
    EXPECT_EQ(Field(e.accountName, e.accountNameLength), c.name);
  }
  qv::BlockLogEntry e;
  const std::string line = "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.example";
  ASSERT_TRUE(qv::ParseBlockLogLine(line.data(), line.size(), &e));
  // Leading zeros are dropped as the numbers are read: "08:01:02" gives 8, 1 and 2. Comparing the
  // six parts as one vector shows them all in a single failure message.
  EXPECT_EQ(std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second}),
            std::vector<int>({2026, 12, 11, 8, 1, 2}));
}

// What the library writes, the reader reads, for every reason of a block.
TEST(BlockLogLine, EveryLineTheLibraryWritesReadsBack) {
  // A fixed local time for every line written below. Lines made by BlockLog::FormatLine, minus
  // their CR LF, must parse in UTF-8 mode with the same reason, site and file name.
  qv::LocalTime t;
  t.year = 2026, t.month = 1, t.day = 7, t.hour = 12, t.minute = 30, t.second = 5;
  qv::Address a;
  // With this family and these bytes the address is expected below to come back as
  // "[2001:db8::1]:443". That is the form the site takes when the verdict has no host.
  a.family = 6;
  a.bytes[0] = 0x20, a.bytes[1] = 0x01, a.bytes[2] = 0x0d, a.bytes[3] = 0xb8, a.bytes[15] = 1;
  a.port = 443;
  // Nine reasons; kNone is absent, since the reader refuses a line whose reason is "none".
  for (qv::Reason r : {qv::Reason::kTime, qv::Reason::kProgram, qv::Reason::kChat, qv::Reason::kAdult,
                       qv::Reason::kPopup, qv::Reason::kFlash, qv::Reason::kVideo, qv::Reason::kBypass,
                       qv::Reason::kSite}) {
    qv::Verdict v;
    v.block = true;
    v.reason = r;
    // The empty host makes the written site fall back to the address, as the check below expects.
    for (const char* host : {"www.example.com", ""}) {
      v.host = host;
      // The path holds multi-byte UTF-8 characters, so the name must still be found after the last
      // backslash of a multi-byte path.
      std::string line = qv::BlockLog::FormatLine(t, u8"C:\\Program Files\\腾讯\\QQ.exe", v, a);
      // Each written line ends in CR LF, which the parser is not given, so it is checked and cut
      // off first.
      ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
      line.resize(line.size() - 2);
      qv::BlockLogEntry e;
      // The fourth argument true reads the line as one from a UTF-8 file; the line itself is
      // streamed into the failure message.
      ASSERT_TRUE(qv::ParseBlockLogLine(line.data(), line.size(), &e, true)) << line;
      EXPECT_TRUE(e.utf8);
      EXPECT_EQ(e.reason, v.reason);
      // *host is false for the empty host, which chooses the address form.
      EXPECT_EQ(Field(e.site, e.siteLength), *host ? host : "[2001:db8::1]:443");
      EXPECT_EQ(std::string(e.program + e.nameAt, e.programLength - e.nameAt), "QQ.exe");
    }
  }
}

// A UTF-8 file's lines: any character in the path, the file name found
// from its end; GBK's bytes in such a file are no text of it.
TEST(BlockLogLine, TheLinesOfAUtf8File) {
  // Refused rows cover both bytes that are not valid UTF-8 and valid characters the reader still
  // rejects, such as the two-byte control character.
  const struct {
    const char* what;
    std::string line;
    const char* name;  // null: refused
  } cases[] = {
      {"Chinese", u8"2026-12-11 08:01:02\tC:\\腾讯\\QQ.exe\tchat\tqq.com", "QQ.exe"},
      {"Korean", u8"2026-12-11 08:01:02\tC:\\게임\\게임.exe\tprogram\t1.2.3.4:80", u8"게임.exe"},
      {"an emoji", u8"2026-12-11 08:01:02\tD:/\U0001F600.exe\tadult\tx.example\twords:x", u8"\U0001F600.exe"},
      {"ASCII alone", "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.example", "b.exe"},
      {"GBK", "2026-12-11 08:01:02\tC:\\\xCC\xDA\xD1\xB6\\qq.exe\tchat\tqq.com", nullptr},
      {"a shorter form of '/'", "2026-12-11 08:01:02\tC:\\\xC0\xAFqq.exe\tchat\tqq.com", nullptr},
      {"a shorter form of three bytes", "2026-12-11 08:01:02\tC:\\\xE0\x80\xAFq.exe\tchat\tqq.com", nullptr},
      {"a surrogate", "2026-12-11 08:01:02\tC:\\\xED\xA0\x80q.exe\tchat\tqq.com", nullptr},
      {"past U+10FFFF", "2026-12-11 08:01:02\tC:\\\xF4\x90\x80\x80q.exe\tchat\tqq.com", nullptr},
      {"a control character of two bytes", "2026-12-11 08:01:02\tC:\\\xC2\x85q.exe\tchat\tqq.com", nullptr},
      {"a character cut short", "2026-12-11 08:01:02\tC:\\\xE8\x85\tchat\tqq.com", nullptr},
      {"a control byte", "2026-12-11 08:01:02\tC:\\\x01q.exe\tchat\tqq.com", nullptr},
      {"GBK in the detail", "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.example\twords:\xC9\xAB\xC7\xE9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qv::BlockLogEntry e;
    // true selects UTF-8 mode for every row here.
    const bool read = qv::ParseBlockLogLine(c.line.data(), c.line.size(), &e, true);
    // The parser's result must match whether a name is expected, for refusals as well as
    // successes.
    ASSERT_EQ(read, c.name != nullptr);
    // For a refused line the entry's fields are not checked.
    if (!read) continue;
    EXPECT_TRUE(e.utf8);
    EXPECT_EQ(std::string(e.program + e.nameAt, e.programLength - e.nameAt), c.name);
  }
  // The same line in a GBK file says so.
  const std::string line = "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.example";
  // The same ASCII line read without the flag reports utf8 false, so the mode comes from the
  // argument, not from the bytes.
  qv::BlockLogEntry e;
  ASSERT_TRUE(qv::ParseBlockLogLine(line.data(), line.size(), &e));
  EXPECT_FALSE(e.utf8);
}

// Every line must be refused in the default mode. The last check parses the good line on its own,
// so the cases built from it fail because of what was added to it.
TEST(BlockLogLine, DamagedCutShortOrForeignLinesAreRefused) {
  const std::string good = "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.example";
  // 1025 bytes, used where the program path goes. The other too-long fields are built the same
  // way, with std::string(count, char).
  const std::string path(1025, 'p');
  // The NUL and UTF-16 rows pass an explicit length to std::string, so the NUL bytes inside them
  // stay part of the line.
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"empty", ""},
      {"time alone", "2026-12-11 08:01:02"},
      {"cut after the program", "2026-12-11 08:01:02\tC:\\b.exe"},
      {"cut in the reason", "2026-12-11 08:01:02\tC:\\b.exe\tadu"},
      {"cut in the time", "2026-12-11 08:0"},
      {"month 13", "2026-13-11 08:01:02\tC:\\b.exe\tadult\tx.example"},
      {"30 February", "2026-02-30 08:01:02\tC:\\b.exe\tadult\tx.example"},
      {"29 February of a common year", "2025-02-29 08:01:02\tC:\\b.exe\tadult\tx.example"},
      {"hour 24", "2026-12-11 24:01:02\tC:\\b.exe\tadult\tx.example"},
      {"letters in the time", "2026-12-1x 08:01:02\tC:\\b.exe\tadult\tx.example"},
      {"T between date and time", "2026-12-11T08:01:02\tC:\\b.exe\tadult\tx.example"},
      {"unknown reason", "2026-12-11 08:01:02\tC:\\b.exe\tweather\tx.example"},
      {"none is no block", "2026-12-11 08:01:02\tC:\\b.exe\tnone\tx.example"},
      {"reason in capitals", "2026-12-11 08:01:02\tC:\\b.exe\tADULT\tx.example"},
      {"a NUL in the reason", std::string("2026-12-11 08:01:02\tC:\\b.exe\tchat\0\0\tx.example", 40)},
      {"space in the site", "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.exa mple"},
      {"markup in the site", "2026-12-11 08:01:02\tC:\\b.exe\tadult\t<b>x</b>"},
      {"site too long", "2026-12-11 08:01:02\tC:\\b.exe\tadult\t" + std::string(254, 'a')},
      {"path too long", "2026-12-11 08:01:02\t" + path + "\tadult\tx.example"},
      {"a control byte", "2026-12-11 08:01:02\tC:\\b\x01.exe\tadult\tx.example"},
      {"a CR inside", "2026-12-11 08:01:02\tC:\\b.exe\r\tadult\tx.example"},
      {"UTF-8 path", "2026-12-11 08:01:02\tC:\\\xE8\x85\xBE\xE8\xAE\xAF\\qq.exe\tchat\tqq.com"},
      {"UTF-8 detail", "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.example\twords:\xE8\x89\xB2\xE6\x83\x85"},
      {"a lone lead byte at the end", "2026-12-11 08:01:02\tC:\\\xCC\tadult\tx.example"},
      {"a bad trail byte", "2026-12-11 08:01:02\tC:\\\xCC\x7F.exe\tadult\tx.example"},
      {"Latin-1", "2026-12-11 08:01:02\tC:\\caf\xE9\tadult\tx.example"},
      {"UTF-16", std::string("2\0000\0002\0006\0-\0", 10) + "12-11 08:01:02\tC:\\b.exe\tadult\tx.example"},
      {"detail too long", good + "\t" + std::string(256, 'd')},
      {"an account that is no SID", good + "\t\tkid\tPC\\kid"},
      {"a SID with a letter in it", good + "\t\tS-1-5-21-1x-1001\tPC\\kid"},
      {"a SID too long", good + "\t\tS-1-" + std::string(181, '5') + "\tPC\\kid"},
      {"a control byte in the account's name", good + "\t\tS-1-5-18\tPC\\k\x01id"},
      {"the account's name too long", good + "\t\tS-1-5-18\t" + std::string(513, 'n')},
      {"UTF-8 account name", good + "\t\tS-1-5-18\tPC\\\xE5\xB0\x8F\xE6\x98\x8E"},
      {"two lines run together",
       "2026-12-11 08:01:02\tC:\\b.exe\tadult\tx.exa2026-12-11 08:01:05\tC:\\c.exe\tvideo\tv.example"},
      {"a line cut in its reason followed by another",
       "2026-12-11 08:01:02\tC:\\b.exe\tad2026-12-11 08:01:05\tC:\\c.exe\tvideo\tv.example"},
  };
  for (const auto& c : cases) {
    qv::BlockLogEntry e;
    // The label is streamed into each failure here instead of being set by SCOPED_TRACE.
    EXPECT_FALSE(qv::ParseBlockLogLine(c.line.data(), c.line.size(), &e)) << c.what;
  }
  qv::BlockLogEntry e;
  EXPECT_TRUE(qv::ParseBlockLogLine(good.data(), good.size(), &e));
}

// What a walk returns: the lines in the order the walker handed them out, and its count of lines
// it threw away.
struct Walked {
  std::vector<std::string> lines;
  size_t dropped = 0;
};

// The file's bytes fed from the end in pieces of the given size.
Walked Walk(const std::string& file, size_t piece) {
  // One walker serves the whole file and keeps what it holds between pieces, so a line split
  // across pieces is joined.
  qv::BlockLogBackward walk;
  Walked out;
  std::vector<qv::BlockLogBackward::Line> lines;
  // end moves from the file's size down to 0, and each pass handles the bytes [start, end).
  for (size_t end = file.size();;) {
    // The last piece may be shorter. For a 7-byte file in pieces of 3, the pieces are [4, 7), [1,
    // 4) and [0, 1).
    const size_t start = end > piece ? end - piece : 0;
    // Room gives space for exactly this piece, which must be filled before Take reads it.
    char* room = walk.Room(end - start);
    // std::string::copy takes the destination, the count and the starting position.
    file.copy(room, end - start, start);
    // true on the piece that starts at offset 0 tells the walker that nothing comes before it. The
    // walker can then settle what it still holds, such as the file's first line or a UTF-8 mark at
    // the very start.
    walk.Take(start == 0, &lines);
    // Every entry of lines is appended on each pass, so the test relies on Take handing out only
    // the lines this piece finished. Each one is copied into an owned string.
    for (const auto& l : lines) out.lines.emplace_back(l.text, l.length);
    if (start == 0) break;
    end = start;
  }
  // Read after the last Take, so drops settled at the file's start are counted.
  out.dropped = walk.Dropped();
  return out;
}

// Each file is walked in seven piece sizes and must give the same lines and drop count each time.
// Pieces of 1 to 5 bytes split CR from LF, and the three bytes of the UTF-8 mark, across calls; 1
// << 20 takes every file here in one piece.
TEST(BlockLogBackward, NewestFirstWhateverThePieces) {
  // One byte past kMaxLine, so the "far too long" rows must drop it. Its substr(1), exactly
  // kMaxLine bytes, is kept.
  const std::string longLine(qv::BlockLogBackward::kMaxLine + 1, 'L');
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> lines;  // newest first
    // Lines dropped: an unfinished last line (as in "a\r\nbb\r"), one ended by LF alone, or one
    // past kMaxLine. A mark at the very start is removed without being counted, while the same
    // bytes later in the file stay part of their line.
    size_t dropped;
  } cases[] = {
      {"empty", "", {}, 0},
      {"one line", "a\r\n", {"a"}, 0},
      {"three lines", "a\r\nbb\r\nccc\r\n", {"ccc", "bb", "a"}, 0},
      {"a last line still being written", "a\r\nbb\r\ncc", {"bb", "a"}, 1},
      {"a last line without its LF", "a\r\nbb\r", {"a"}, 1},
      {"only an unfinished line", "abc", {}, 1},
      {"a line ending in LF alone", "a\r\nb\nc\r\n", {"c", "a"}, 1},
      {"an empty line", "a\r\n\r\nc\r\n", {"c", "", "a"}, 0},
      {"a bare LF", "a\r\n\nc\r\n", {"c", "a"}, 1},
      {"a line far too long", "a\r\n" + longLine + "\r\nz\r\n", {"z", "a"}, 1},
      {"the longest line there may be", "a\r\n" + longLine.substr(1) + "\r\n", {longLine.substr(1), "a"}, 0},
      {"a too long unfinished tail", "a\r\n" + longLine, {"a"}, 1},
      {"a UTF-8 file", "\xEF\xBB\xBF" "a\r\nbb\r\n", {"bb", "a"}, 0},
      {"a UTF-8 file of its mark alone", "\xEF\xBB\xBF", {}, 0},
      {"a UTF-8 file cut short after its mark", "\xEF\xBB\xBF" "2026-12", {}, 1},
      {"a UTF-8 file whose one line is empty", "\xEF\xBB\xBF" "\r\n", {""}, 0},
      {"a mark within the file is no mark", "a\r\n\xEF\xBB\xBF" "b\r\n", {"\xEF\xBB\xBF" "b", "a"}, 0},
      {"half a mark", "\xEF\xBB", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}, size_t{4096}, size_t{1} << 20}) {
      const Walked w = Walk(c.file, piece);
      // The piece size is streamed in, so a failure shows which split broke.
      EXPECT_EQ(w.lines, c.lines) << "pieces of " << piece;
      EXPECT_EQ(w.dropped, c.dropped) << "pieces of " << piece;
    }
  }
}

}  // namespace
