// The settings text is GBK as the control program stores it; the engine
// compares in UTF-8. Turned with the C library's iconv, as the filter
// library turns it with Windows' code page 936.
#pragma once
#include <string>

namespace mgfilter {

// False, *utf8 empty, when the bytes are no GBK text or iconv cannot help.
bool GbkToUtf8(const std::string& gbk, std::string* utf8);

}  // namespace mgfilter
