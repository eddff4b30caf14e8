/*
 * Opens a file by a UTF-8 path. On Windows the path and mode pass through a strict UTF-8 decoder
 * into UTF-16 and go to _wfopen, and any malformed byte gives null before anything is opened.
 * Elsewhere the bytes go to fopen unchanged.
 */
#include "filter/utf8file.h"

#if defined(_WIN32)
#include <wchar.h>
#endif

namespace qv {

#if defined(_WIN32)
namespace {

// UTF-8 to UTF-16; false for bytes that are no UTF-8.
bool ToUtf16(const std::string& s, std::wstring* out) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned long code;
    size_t more;
    if (c < 0x80) code = c, more = 0;
    else if (c >= 0xC2 && c <= 0xDF) code = c & 0x1F, more = 1;
    else if (c >= 0xE0 && c <= 0xEF) code = c & 0x0F, more = 2;
    else if (c >= 0xF0 && c <= 0xF4) code = c & 0x07, more = 3;
    else return false;
    // The lead byte needs `more` continuation bytes; if no more than `more` bytes remain counting
    // the lead, the string ends early. For example, 0xE2 followed by one byte fails.
    if (s.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      code = code << 6 | (t & 0x3F);
    }
    static const unsigned long kLeast[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (two bytes decoding below 0x80), values past 0x10FFFF and lone
    // surrogate values.
    if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      // A surrogate pair: 0x1F600 becomes 0xF600, giving the high unit 0xD83D and the low unit
      // 0xDE00.
      code -= 0x10000;
      out->push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<wchar_t>(code));
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

FILE* OpenUtf8(const std::string& path, const char* mode) {
  std::wstring wide, wideMode;
  if (!ToUtf16(path, &wide) || !ToUtf16(mode, &wideMode)) return nullptr;
  return _wfopen(wide.c_str(), wideMode.c_str());
}
#else
FILE* OpenUtf8(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }
#endif

}  // namespace qv
