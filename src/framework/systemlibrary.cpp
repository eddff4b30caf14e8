#include "framework/systemlibrary.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

bool IsBareName(const wchar_t* name) {
  return name && *name && !std::wcspbrk(name, L"\\/:");
}

// The flag is understood exactly where AddDllDirectory exists (Windows 8,
// or Vista and 7 with the loader update); elsewhere it is refused.
bool HasSystem32Search() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  return kernel && ::GetProcAddress(kernel, "AddDllDirectory");
}

}  // namespace

HMODULE LoadSystemLibraryByPath(const wchar_t* name) {
  if (!IsBareName(name)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  wchar_t path[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
  const size_t length = std::wcslen(name);
  if (n == 0 || n + 1 + length >= MAX_PATH) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  path[n] = '\\';
  std::memcpy(path + n + 1, name, (length + 1) * sizeof(wchar_t));
  // Its own dependencies are then looked for beside it first.
  return ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (!IsBareName(name)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (HasSystem32Search()) return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return LoadSystemLibraryByPath(name);
}

HMODULE LoadSystemLibrary(const char* name) {
  std::wstring wide;
  for (const char* p = name; p && *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    wide += static_cast<wchar_t>(*p);
  }
  return LoadSystemLibrary(name ? wide.c_str() : nullptr);
}
