/*
 * Converts text between GBK bytes and UTF-16 with code page 936 named directly, not the system
 * code page. Both directions use the usual two-pass form: one call to size the output, one to fill
 * it. The window-text reader goes through the wide API and then through ToGbk.
 */
#include "gbktest.h"

#include <climits>

std::wstring FromGbk(const std::string& gbk) {
  // Empty input gives an empty result without calling the API. Input longer than INT_MAX also
  // gives empty, since the API takes an int length.
  if (gbk.empty() || gbk.size() > INT_MAX) return std::wstring();
  const int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
  if (n > 0) MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), &out[0], n);
  return out;
}

std::string ToGbk(const std::wstring& text) {
  // An empty string comes back for empty input and for lengths past the cap, so the later int
  // casts cannot overflow.
  if (text.empty() || text.size() > INT_MAX / 2) return std::string();
  const int n = WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string WindowTextGbk(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  // One extra unit is for the terminator GetWindowTextW writes; a zero or negative length still
  // leaves room for it. The resize to got drops the terminator and any shortfall, so the text
  // passed to ToGbk holds only the characters actually read.
  std::wstring text(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, &text[0], n + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return ToGbk(text);
}
