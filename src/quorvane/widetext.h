// The library's texts meet Windows in UTF-16 and the engine in UTF-8; the
// settings file is GBK. Each conversion answers an empty string when it
// fails, and never throws past the std::string it builds.
#pragma once
#include <string>

namespace quorvane {

std::string Utf8(const wchar_t* s, size_t n);
std::string Utf8(const std::wstring& s);
std::wstring Wide(const std::string& utf8);

// A settings text (GBK, code page 936, NUL-ended) in UTF-8; false when
// the system cannot convert it.
bool SettingsTextToUtf8(const char* gbk, std::string* utf8);
// A UTF-8 text in GBK, for a line added to a block log begun by an older
// build; what GBK cannot hold becomes '?'.
std::string Gbk(const std::string& utf8);

}  // namespace quorvane
