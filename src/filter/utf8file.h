// fopen for a UTF-8 path: on Windows the wide call, so that a folder named
// in any language opens whatever the system's code page is.
#pragma once
#include <cstdio>
#include <string>

namespace qv {

// Null when the file cannot be opened or the path is no UTF-8.
FILE* OpenUtf8(const std::string& path, const char* mode);

}  // namespace qv
