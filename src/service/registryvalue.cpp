/*
 * Converts between registry value bytes and PolicyData. A DWORD number is 4 little-endian bytes, a
 * plain text is UTF-16LE in both directions, and anything else is kOther. The two helpers append
 * one code point, either as UTF-8 or as little-endian UTF-16 units.
 */
#include "service/registryvalue.h"

namespace mgsvc {
namespace {

void AppendUtf8(uint32_t c, std::string* out) {
  // Example: U+00E9 gives 0xC3 0xA9.
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xc0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xe0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    *out += static_cast<char>(0xf0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

void AppendUtf16(uint32_t c, std::string* out) {
  auto unit = [out](uint32_t u) {
    *out += static_cast<char>(u & 0xff);
    *out += static_cast<char>(u >> 8);
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    // Example: U+1F600 becomes 0xF600 here, then units 0xD83D and 0xDE00.
    c -= 0x10000;
    unit(0xd800 | (c >> 10));
    unit(0xdc00 | (c & 0x3ff));
  }
}

}  // namespace

PolicyData DecodeRegistryValue(uint32_t type, const uint8_t* data, size_t n) {
  PolicyData d;
  if (!data) n = 0;
  if (type == kRegNumber) {
    // A number of any size other than 4 bytes is kOther.
    if (n != 4) {
      d.kind = PolicyData::kOther;
      return d;
    }
    d.kind = PolicyData::kNumber;
    d.number = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    return d;
  }
  if (type != kRegText && type != kRegExpandText) {
    d.kind = PolicyData::kOther;
    return d;
  }
  std::string text;
  // Reads UTF-16LE units up to the first NUL or the end of the data; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint32_t c = uint32_t{data[i]} | uint32_t{data[i + 1]} << 8;
    if (c == 0) break;
    if (c >= 0xd800 && c < 0xdc00) {
      // A high surrogate needs a low one in the next unit; a lone low surrogate also makes the
      // value kOther.
      if (i + 3 >= n) return PolicyData{PolicyData::kOther, "", 0};
      const uint32_t low = uint32_t{data[i + 2]} | uint32_t{data[i + 3]} << 8;
      if (low < 0xdc00 || low >= 0xe000) return PolicyData{PolicyData::kOther, "", 0};
      c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
      i += 2;
    } else if (c >= 0xdc00 && c < 0xe000) {
      return PolicyData{PolicyData::kOther, "", 0};
    }
    AppendUtf8(c, &text);
  }
  // An expandable text is kept apart: we write plain ones only.
  if (type == kRegExpandText) return PolicyData{PolicyData::kOther, "", 0};
  return PolicyData::Text(text);
}

bool EncodeRegistryText(const std::string& utf8, std::string* bytes) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4.
    // A continuation byte or a longer lead fails.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || n - i < len) return false;
    uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3f);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms such as 0xC0 0x80, values past U+10FFFF, surrogates, and NUL, which
    // would end the text early.
    if (c < kMin[len] || c > 0x10ffff || (c >= 0xd800 && c < 0xe000) || c == 0) return false;
    AppendUtf16(c, &out);
    i += len;
  }
  // Adds the UTF-16 terminator; an empty text gives just these two bytes.
  out.append(2, '\0');
  *bytes = out;
  return true;
}

}  // namespace mgsvc
