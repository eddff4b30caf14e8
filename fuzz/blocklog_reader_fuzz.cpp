// The block log read back: any bytes as a day's file, walked from its end in
// pieces whose size the first byte picks, each line taken apart in the
// encoding the file's first bytes (a byte-order mark or none) say; and any
// bytes as one line.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/blocklog.h"
#include "filter/blocklogreader.h"

namespace {

void CheckEntry(const char* line, size_t n, bool utf8) {
  qv::BlockLogEntry e;
  if (!qv::ParseBlockLogLine(line, n, &e, utf8)) return;
  const char* end = line + n;
  auto inside = [&](const char* p, size_t len) { return p >= line && p + len <= end; };
  if (!inside(e.program, e.programLength) || e.nameAt > e.programLength || !inside(e.site, e.siteLength) ||
      (e.detail && !inside(e.detail, e.detailLength)) || (e.account && !inside(e.account, e.accountLength)) ||
      (e.accountName && !inside(e.accountName, e.accountNameLength)))
    __builtin_trap();
  if ((e.account && memchr(e.account, '\t', e.accountLength)) ||
      (e.accountName && memchr(e.accountName, '\t', e.accountNameLength)))
    __builtin_trap();
  if (memchr(e.program, '\t', e.programLength) || memchr(e.site, '\t', e.siteLength)) __builtin_trap();
  if (e.utf8 != utf8) __builtin_trap();
  if (utf8 ? !qv::IsUtf8Text(e.program, e.programLength) : !qv::IsGbkText(e.program, e.programLength))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool utf8 = qv::BlockLog::EncodingOf(file.data(), file.size()) == qv::BlockLog::Encoding::kUtf8;
  CheckEntry(file.data(), file.size(), utf8);

  qv::BlockLogBackward walk;
  std::vector<qv::BlockLogBackward::Line> lines;
  size_t bytesOut = 0;
  for (size_t end = file.size();;) {
    const size_t start = end > piece ? end - piece : 0;
    char* room = walk.Room(end - start);
    if (end > start) memcpy(room, file.data() + start, end - start);
    walk.Take(start == 0, &lines);
    for (const auto& l : lines) {
      if (memchr(l.text, '\n', l.length) || l.length > qv::BlockLogBackward::kMaxLine) __builtin_trap();
      bytesOut += l.length + 2;
      CheckEntry(l.text, l.length, utf8);
    }
    if (start == 0) break;
    end = start;
  }
  if (bytesOut > file.size()) __builtin_trap();
  return 0;
}
