/*
 * Converts text between UTF-16 and either UTF-8 or GBK (code page 936) with the Win32
 * MultiByteToWideChar and WideCharToMultiByte pair. Each helper calls the API twice: first with no
 * buffer to learn the length, then to fill a string of exactly that size. GBK and UTF-8 never
 * convert directly; both go through UTF-16. Any failure, or a second call that writes a different
 * length, answers an empty string.
 */
#include "quorvane/widetext.h"

#include <windows.h>

#include <cstring>

namespace quorvane {
namespace {

constexpr UINT kGbk = 936;

std::wstring FromCodePage(UINT codePage, const char* s, size_t n) {
  // The API takes an int count, so lengths above 0x7FFFFFFF are refused rather than cut. A length
  // of 0 answers empty without calling the API.
  if (n == 0 || n > 0x7FFFFFFF) return std::wstring();
  const int len = MultiByteToWideChar(codePage, 0, s, static_cast<int>(n), nullptr, 0);
  if (len <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(len), L'\0');
  if (MultiByteToWideChar(codePage, 0, s, static_cast<int>(n), &w[0], len) != len) return std::wstring();
  return w;
}

std::string ToCodePage(UINT codePage, const wchar_t* s, size_t n) {
  if (n == 0 || n > 0x7FFFFFFF) return std::string();
  // Code page 65001 takes no default character.
  const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
  const int len = WideCharToMultiByte(codePage, 0, s, static_cast<int>(n), nullptr, 0, fallback, nullptr);
  if (len <= 0) return std::string();
  std::string out(static_cast<size_t>(len), '\0');
  if (WideCharToMultiByte(codePage, 0, s, static_cast<int>(n), &out[0], len, fallback, nullptr) != len)
    return std::string();
  return out;
}

}  // namespace

std::string Utf8(const wchar_t* s, size_t n) { return ToCodePage(CP_UTF8, s, n); }
std::string Utf8(const std::wstring& s) { return Utf8(s.data(), s.size()); }
std::wstring Wide(const std::string& utf8) { return FromCodePage(CP_UTF8, utf8.data(), utf8.size()); }

// An empty settings text succeeds with an empty result. A nonempty one that decodes to nothing, or
// encodes to nothing, is false. *utf8 is cleared first, so it is empty after a failure.
bool SettingsTextToUtf8(const char* gbk, std::string* utf8) {
  const size_t n = strlen(gbk);
  utf8->clear();
  if (n == 0) return true;
  const std::wstring wide = FromCodePage(kGbk, gbk, n);
  if (wide.empty()) return false;
  *utf8 = Utf8(wide);
  return !utf8->empty();
}

// A UTF-8 text that does not decode gives an empty wide string, which ToCodePage then turns into
// an empty result.
std::string Gbk(const std::string& utf8) {
  const std::wstring wide = Wide(utf8);
  return ToCodePage(kGbk, wide.data(), wide.size());
}

}  // namespace quorvane
