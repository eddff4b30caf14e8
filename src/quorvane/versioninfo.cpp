#include "quorvane/versioninfo.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "quorvane/widetext.h"

namespace quorvane {
namespace {

typedef DWORD(WINAPI* SizeFn)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI* InfoFn)(LPCWSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* QueryFn)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// version.dll from the system directory only: the library runs inside every
// program, and a copy beside a program must not be loaded in its place.
struct VersionLibrary {
  SizeFn size = nullptr;
  InfoFn info = nullptr;
  QueryFn query = nullptr;
  VersionLibrary() {
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    static const wchar_t kName[] = L"\\version.dll";
    if (n == 0 || n + sizeof kName / sizeof kName[0] > MAX_PATH) return;
    wcscat(path, kName);
    HMODULE m = LoadLibraryW(path);
    if (!m) return;
    size = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(GetProcAddress(m, "GetFileVersionInfoSizeW")));
    info = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(GetProcAddress(m, "GetFileVersionInfoW")));
    query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(m, "VerQueryValueW")));
  }
  bool ok() const { return size && info && query; }
};

const VersionLibrary& Library() {
  static const VersionLibrary* library = new VersionLibrary;  // kept: the module stays loaded
  return *library;
}

// Version resources are a few kilobytes; a larger claim is not believed.
constexpr DWORD kMaxInfoBytes = 1 << 20;
// A text is a name: longer ones are cut.
constexpr size_t kMaxTextChars = 255;

// One string of the version block, in the first of the languages that has it.
std::string Text(const std::vector<BYTE>& block, const std::vector<DWORD>& languages, const wchar_t* name) {
  const VersionLibrary& v = Library();
  for (DWORD language : languages) {
    wchar_t key[96];
    swprintf(key, sizeof key / sizeof key[0], L"\\StringFileInfo\\%04x%04x\\%ls", LOWORD(language),
             HIWORD(language), name);
    void* p = nullptr;
    UINT chars = 0;
    if (!v.query(block.data(), key, &p, &chars) || !p || chars == 0) continue;
    // The answer points into the block: never read past its end.
    const BYTE* at = static_cast<const BYTE*>(p);
    const BYTE* end = block.data() + block.size();
    if (at < block.data() || at >= end) continue;
    size_t room = static_cast<size_t>(end - at) / sizeof(wchar_t);
    if (room > chars) room = chars;
    const wchar_t* s = static_cast<const wchar_t*>(p);
    size_t n = 0;
    while (n < room && n < kMaxTextChars && s[n]) ++n;
    if (n > 0) return Utf8(s, n);
  }
  return std::string();
}

bool Read(const std::wstring& path, qv::ProgramIdentity* out) {
  const VersionLibrary& v = Library();
  if (!v.ok() || path.empty()) return false;
  DWORD ignored = 0;
  const DWORD size = v.size(path.c_str(), &ignored);
  if (size == 0 || size > kMaxInfoBytes) return false;
  std::vector<BYTE> block(size, 0);
  if (!v.info(path.c_str(), 0, size, block.data())) return false;
  // The languages the file lists, then the usual ones.
  std::vector<DWORD> languages;
  void* p = nullptr;
  UINT bytes = 0;
  if (v.query(block.data(), L"\\VarFileInfo\\Translation", &p, &bytes) && p) {
    const BYTE* at = static_cast<const BYTE*>(p);
    const BYTE* end = block.data() + block.size();
    if (at >= block.data() && at < end) {
      if (bytes > static_cast<size_t>(end - at)) bytes = static_cast<UINT>(end - at);
      for (UINT i = 0; i + 4 <= bytes && languages.size() < 8; i += 4) {
        WORD language, codePage;
        memcpy(&language, at + i, 2);
        memcpy(&codePage, at + i + 2, 2);
        languages.push_back(MAKELONG(language, codePage));
      }
    }
  }
  for (DWORD usual : {MAKELONG(0x0409, 1200), MAKELONG(0x0409, 1252), MAKELONG(0x0804, 1200),
                      MAKELONG(0x0804, 936), MAKELONG(0, 1200)})
    languages.push_back(usual);
  out->originalName = Text(block, languages, L"OriginalFilename");
  out->internalName = Text(block, languages, L"InternalName");
  out->product = Text(block, languages, L"ProductName");
  return !out->originalName.empty() || !out->internalName.empty() || !out->product.empty();
}

struct Entry {
  std::string path;
  ULONGLONG size = 0;
  FILETIME written = {};
  bool known = false;
  qv::ProgramIdentity id;
};

struct Cache {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<Entry> entries;
  size_t next = 0;  // the slot a new file takes once all are used
};
constexpr size_t kCacheSlots = 64;

Cache& TheCache() {
  static Cache* cache = new Cache;  // never freed, as the library's other state
  return *cache;
}

bool SameFile(const Entry& e, const std::string& path, ULONGLONG size, const FILETIME& written) {
  return e.size == size && e.written.dwLowDateTime == written.dwLowDateTime &&
         e.written.dwHighDateTime == written.dwHighDateTime && e.path == path;
}

}  // namespace

bool ReadProgramIdentity(const std::string& path, qv::ProgramIdentity* out) {
  try {
    const std::wstring wide = Wide(path);
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &a)) return false;
    const ULONGLONG size = (static_cast<ULONGLONG>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    Cache& cache = TheCache();
    AcquireSRWLockShared(&cache.lock);
    for (const Entry& e : cache.entries)
      if (SameFile(e, path, size, a.ftLastWriteTime)) {
        const bool known = e.known;
        if (known) *out = e.id;
        ReleaseSRWLockShared(&cache.lock);
        return known;
      }
    ReleaseSRWLockShared(&cache.lock);

    // Read without the lock: another thread may read the same file meanwhile, at no harm.
    Entry fresh;
    fresh.path = path;
    fresh.size = size;
    fresh.written = a.ftLastWriteTime;
    fresh.known = Read(wide, &fresh.id);
    const bool known = fresh.known;
    if (known) *out = fresh.id;
    AcquireSRWLockExclusive(&cache.lock);
    try {
      bool present = false;
      for (const Entry& e : cache.entries) present = present || SameFile(e, path, size, a.ftLastWriteTime);
      if (!present && cache.entries.size() < kCacheSlots) {
        cache.entries.push_back(std::move(fresh));
      } else if (!present) {
        cache.entries[cache.next] = std::move(fresh);
        cache.next = (cache.next + 1) % kCacheSlots;
      }
    } catch (...) {
    }
    ReleaseSRWLockExclusive(&cache.lock);
    return known;
  } catch (...) {
    return false;
  }
}

}  // namespace quorvane
