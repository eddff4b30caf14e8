// The settings file holds GBK (code page 936) whatever the system's code
// page is; the program works in UTF-16. These are the only conversions
// between the two, made where the settings record reads or writes the
// file's text, so that older files, the filter library and a save under
// any Windows read and write the same bytes.
#pragma once
#include <string>
#include <string_view>

constexpr unsigned kSettingsCodePage = 936;

// The GBK bytes of text. False, *gbk untouched, when a character has no GBK
// form (Korean, most emoji, rare characters): such text is refused, never
// stored with a stand-in character.
bool GbkFromWide(std::wstring_view text, std::string* gbk);
// Whether GbkFromWide takes the text.
bool CanStoreInSettings(std::wstring_view text);
// The length of text in the file, in bytes; -1 when it cannot be stored.
long long SettingsByteLength(std::wstring_view text);

// The text of GBK bytes as the file holds them. A byte that begins no GBK
// character reads as the code page's stand-in.
std::wstring WideFromGbk(std::string_view gbk);
