/*
 * Converts between UTF-16 and the settings file's code page 936, refusing on the way out any text
 * that does not survive a round trip.
 */
#include "settings/gbktext.h"

#include <windows.h>

#include <climits>

std::wstring WideFromGbk(std::string_view gbk) {
  // Empty input gives empty; a size beyond INT_MAX cannot be passed to the API.
  if (gbk.empty() || gbk.size() > INT_MAX) return std::wstring();
  const int n = ::MultiByteToWideChar(kSettingsCodePage, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
  // The first call measures, and zero means the bytes could not be converted.
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(kSettingsCodePage, 0, gbk.data(), static_cast<int>(gbk.size()), &out[0], n);
  return out;
}

bool GbkFromWide(std::wstring_view text, std::string* gbk) {
  if (text.empty()) {
    gbk->clear();
    return true;
  }
  // Input is capped at half of INT_MAX so that the byte count, at most two bytes per UTF-16 unit
  // in GBK, still fits in int.
  if (text.size() > INT_MAX / 2) return false;
  const int in = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(kSettingsCodePage, WC_NO_BEST_FIT_CHARS, text.data(), in, nullptr, 0,
                                      nullptr, &usedDefault);
  // If a default character is needed already at the measuring step, the text is refused before
  // anything is converted.
  if (n <= 0 || usedDefault) return false;
  std::string out(static_cast<size_t>(n), '\0');
  usedDefault = FALSE;
  ::WideCharToMultiByte(kSettingsCodePage, WC_NO_BEST_FIT_CHARS, text.data(), in, &out[0], n, nullptr,
                        &usedDefault);
  // Read back as well: only text that comes back whole is the text stored
  // (a "best fit" stand-in or a lone surrogate would not).
  if (usedDefault || WideFromGbk(out) != text) return false;
  *gbk = std::move(out);
  return true;
}

bool CanStoreInSettings(std::wstring_view text) {
  std::string ignored;
  return GbkFromWide(text, &ignored);
}

long long SettingsByteLength(std::wstring_view text) {
  std::string gbk;
  // -1 marks text that cannot be stored; otherwise the result is its length in GBK bytes, not in
  // characters.
  return GbkFromWide(text, &gbk) ? static_cast<long long>(gbk.size()) : -1;
}
