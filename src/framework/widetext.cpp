/*
 * Converts between UTF-8 and UTF-16 in two passes: one call measures the output, a second fills a
 * buffer of exactly that size.
 */
#include "framework/widetext.h"

#include <windows.h>

#include <climits>

std::wstring WideFromUtf8(std::string_view utf8) {
  // The API takes int lengths. Explicit lengths count no terminator, so out holds exactly n
  // characters; empty or failing input gives an empty string.
  if (utf8.empty() || utf8.size() > INT_MAX) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string Utf8FromWide(std::wstring_view wide) {
  // One UTF-16 unit becomes at most 3 bytes, so this bound keeps n within int.
  if (wide.empty() || wide.size() > INT_MAX / 3) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}
