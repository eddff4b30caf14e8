// Reading the block log back: a line of blocklog.h's form taken apart, and
// a day's file walked from its end so that the newest lines come first.
// Lines that are damaged, cut short or in another encoding are refused as a
// whole: nothing of them is shown. A file is UTF-8 when it begins with the
// byte-order mark (BlockLog::EncodingOf tells from its first bytes), GBK
// when it was begun by an older build without it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "filter/engine.h"

namespace qv {

// One line, without its CR LF:
// "2026-12-11 08:01:02<TAB>program path<TAB>reason<TAB>host or address"
// and optional fields: a fifth (what decided, e.g. "words:porn+tube", may
// be empty), a sixth and seventh (the account's SID and name, of lines
// since blocks were told apart by account); anything after a seventh tab
// is ignored. Views into the line.
struct BlockLogEntry {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  Reason reason = Reason::kNone;
  bool utf8 = false;  // program and detail are UTF-8; false: GBK, as older builds wrote
  const char* program = nullptr;  // the path as written; may be empty
  size_t programLength = 0;
  size_t nameAt = 0;  // where the program's file name starts in it
  const char* site = nullptr;  // host name, or "1.2.3.4:443", "[2001:db8::1]:443"; may be empty
  size_t siteLength = 0;
  const char* detail = nullptr;  // may be null
  size_t detailLength = 0;
  const char* account = nullptr;  // the SID's text; null for a line without one
  size_t accountLength = 0;
  const char* accountName = nullptr;  // "PC\\kid", as program; may be null
  size_t accountNameLength = 0;
};

constexpr size_t kMaxBlockLogProgram = 1024;  // as the library cuts a path
constexpr size_t kMaxBlockLogSite = 253;
constexpr size_t kMaxBlockLogDetail = 255;

// False for a line that is not of that form: a bad time, an unknown reason,
// a field too long, a control byte, a site that holds other than a name's
// or an address's bytes, an account that is no SID's text. Of a UTF-8 file (utf8), a path or detail that is
// no UTF-8 text; of a GBK file, one that is no GBK text or that reads whole
// as UTF-8 (a file in another encoding).
bool ParseBlockLogLine(const char* line, size_t n, BlockLogEntry* e, bool utf8 = false);

// The reason of a log's reason name ("site" is kSite); false for "none" and
// anything else.
bool ReasonFromName(const char* s, size_t n, Reason* reason);

// Whether the n bytes are GBK text without control bytes: ASCII 0x20 to
// 0x7E, or a lead byte 0x81 to 0xFE followed by a trail byte 0x40 to 0xFE
// other than 0x7F.
bool IsGbkText(const char* s, size_t n);
// Whether they hold a byte above 0x7F and are valid UTF-8 throughout.
bool LooksUtf8(const char* s, size_t n);
// Whether the n bytes are UTF-8 text without control bytes: shortest forms
// only, no surrogates, nothing past U+10FFFF.
bool IsUtf8Text(const char* s, size_t n);

// A day's file from its end toward its start, in pieces, so that the
// newest lines are read first and a file need not be held whole. Each
// piece holds the bytes just before those of the piece before it (the
// first: the file's last bytes). The bytes after the file's last LF are a
// line still being written or cut short and are dropped; a line must end
// in CR LF. The byte-order mark that begins a UTF-8 file is no part of its
// first line; a file of the mark alone has no line and drops none.
class BlockLogBackward {
 public:
  // Where the caller puts the next piece of n bytes; then it calls Take.
  char* Room(size_t n);
  struct Line {
    const char* text;  // without its CR LF; valid until the next Room
    size_t length;
  };
  // The complete lines of the piece taken, newest first, into *lines.
  // atStart: the piece began the file, so its first line is whole.
  void Take(bool atStart, std::vector<Line>* lines);
  // Lines dropped: not ending in CR LF, cut short, or far too long.
  size_t Dropped() const { return dropped_; }

  // A line longer than this is no line of the log's; it is dropped.
  static constexpr size_t kMaxLine = 4096;

 private:
  std::vector<char> buffer_;  // the piece, then the carry
  size_t pieceLength_ = 0;
  std::vector<size_t> ends_;  // where the piece's LFs are
  std::string carry_;  // the start of a line whose beginning lies in the next piece
  bool seenEnd_ = false;  // the file's last LF has been found
  bool tail_ = false;     // bytes after the last LF were dropped
  bool overlong_ = false;  // the carry is a line past kMaxLine, being passed over
  size_t dropped_ = 0;
  std::string tailHead_;  // the first bytes of a file that has no LF yet
  size_t tailBytes_ = 0;
};

}  // namespace qv
