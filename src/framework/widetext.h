// UTF-16, the window code's text, to and from UTF-8, the text of the pure
// code (the filter's log, the activity page's names). Invalid input is
// replaced, never dropped silently: a lone surrogate or a broken UTF-8
// sequence comes out as U+FFFD.
#pragma once
#include <string>
#include <string_view>

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
