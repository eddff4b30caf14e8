#include "settings/settingsfile.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {
bool BuildSystemPath(const wchar_t* tail, wchar_t path[kPathSize]) {
  wchar_t dir[kPathSize] = {};
  UINT n = GetSystemDirectoryW(dir, kPathSize);
  if (n == 0 || n >= kPathSize) return false;
  int len = swprintf(path, kPathSize, L"%ls%ls", dir, tail);
  return len > 0 && static_cast<size_t>(len) < kPathSize;
}

enum class ReadResult { kOk, kUnreadable, kDamaged };

ReadResult ReadOnce(const wchar_t* path, char* buf, size_t capacity) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return ReadResult::kUnreadable;
  std::vector<char> raw(kSettingsCapacity);
  size_t n = fread(raw.data(), 1, raw.size(), f);
  fclose(f);
  switch (UnsealSettingsBytes(raw.data(), n, buf, capacity)) {
    case UnsealResult::kOk: return ReadResult::kOk;
    case UnsealResult::kMismatch: return ReadResult::kDamaged;
    case UnsealResult::kTooShort:
    case UnsealResult::kNoRoom: break;
  }
  return ReadResult::kUnreadable;
}

long long g_writeBudget = -1;  // bytes the test seam still lets through

// All n bytes, or false where the seam cuts the write off.
bool WriteAll(HANDLE h, const char* data, size_t n) {
  size_t allowed = n;
  if (g_writeBudget >= 0 && static_cast<unsigned long long>(g_writeBudget) < n)
    allowed = static_cast<size_t>(g_writeBudget);
  size_t done = 0;
  while (done < allowed) {
    const DWORD chunk = static_cast<DWORD>(allowed - done < (1u << 20) ? allowed - done : (1u << 20));
    DWORD wrote = 0;
    if (!WriteFile(h, data + done, chunk, &wrote, nullptr) || wrote == 0) break;
    done += wrote;
  }
  if (g_writeBudget >= 0) g_writeBudget -= static_cast<long long>(done);
  return done == n;
}

// The folder part of path, with its backslash (".\\" when it has none).
std::wstring FolderOf(const wchar_t* path) {
  const wchar_t* slash = wcsrchr(path, L'\\');
  return slash ? std::wstring(path, slash + 1) : std::wstring(L".\\");
}

enum class TempResult { kWritten, kNotCreated, kWriteFailed };

// Writes the bytes to a fresh temporary file in path's folder and flushes
// them. No file is left unless it is kWritten.
TempResult WriteTemporary(const wchar_t* path, const char* bytes, size_t n, wchar_t tmp[MAX_PATH]) {
  if (!GetTempFileNameW(FolderOf(path).c_str(), L"mgs", 0, tmp)) return TempResult::kNotCreated;
  HANDLE h = CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DeleteFileW(tmp);
    return TempResult::kNotCreated;
  }
  const bool ok = WriteAll(h, bytes, n) && FlushFileBuffers(h);
  CloseHandle(h);
  if (ok) return TempResult::kWritten;
  DeleteFileW(tmp);
  return TempResult::kWriteFailed;
}

// Puts tmp in path's place. A reader holding path open makes the replace
// fail for as long as it reads, so it is retried for a short while.
bool MoveIntoPlace(const wchar_t* tmp, const wchar_t* path) {
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (MoveFileExW(tmp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    Sleep(attempt < 20 ? 1 : 10);  // about half a second in all
  }
  return false;
}

// The old way: the file itself rewritten, for when it cannot be replaced.
bool WriteInPlace(const wchar_t* path, const char* bytes, size_t n) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(h, bytes, n) && SetEndOfFile(h);
  ok = FlushFileBuffers(h) && ok;
  CloseHandle(h);
  return ok;
}

// The first kSettingsCapacity bytes of a file, all a read ever looks at.
bool ReadFilePrefix(const wchar_t* path, std::string* bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  bytes->assign(kSettingsCapacity, '\0');
  bytes->resize(fread(&(*bytes)[0], 1, bytes->size(), f));
  fclose(f);
  return true;
}
}  // namespace

bool GetMainSettingsPath(wchar_t path[kPathSize]) { return BuildSystemPath(L"\\nf.cfg", path); }

bool GetBackupSettingsPath(wchar_t path[kPathSize]) {
  return BuildSystemPath(L"\\drivers\\spinf.sys", path);
}

void SetWriteCutAfterBytes(long long bytes) { g_writeBudget = bytes < 0 ? -1 : bytes; }

bool ReplaceFileBytes(const wchar_t* path, const char* bytes, size_t n) {
  wchar_t tmp[MAX_PATH] = {};
  switch (WriteTemporary(path, bytes, n, tmp)) {
    case TempResult::kWritten:
      if (MoveIntoPlace(tmp, path)) return true;
      DeleteFileW(tmp);
      break;
    case TempResult::kNotCreated:
      break;
    case TempResult::kWriteFailed:
      return false;  // the same write in place would only damage the old file
  }
  return WriteInPlace(path, bytes, n);
}

bool WriteSettingsFile(const wchar_t* path, const char* text) {
  std::string sealed;
  if (!SealSettingsText(text, &sealed)) return false;
  return ReplaceFileBytes(path, sealed.data(), sealed.size());
}

bool ReadSettingsFile(const wchar_t* path, char* buf, size_t capacity) {
  for (bool restored = false;; restored = true) {
    ReadResult r = ReadOnce(path, buf, capacity);
    if (r == ReadResult::kOk) return true;
    if (r == ReadResult::kUnreadable || restored) return false;
    // Damaged: the backup replaces the main file, sound or not, as a whole,
    // so a reader never sees it half restored.
    wchar_t mainPath[kPathSize] = {}, backupPath[kPathSize] = {};
    std::string bytes;
    if (GetMainSettingsPath(mainPath) && GetBackupSettingsPath(backupPath) &&
        ReadFilePrefix(backupPath, &bytes))
      ReplaceFileBytes(mainPath, bytes.data(), bytes.size());
  }
}

bool ReadSettingsFileOnly(const wchar_t* path, char* buf, size_t capacity) {
  return ReadOnce(path, buf, capacity) == ReadResult::kOk;
}

bool FileExists(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

void DeleteSettingsFiles() {
  wchar_t path[kPathSize] = {};
  if (GetMainSettingsPath(path)) DeleteFileW(path);
  if (GetBackupSettingsPath(path)) DeleteFileW(path);
}

namespace {
// Paths in the system's code page, as the narrow callers hold them.
std::wstring WidePath(const char* path) {
  const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], n);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

bool NarrowPath(const wchar_t* wide, char path[kPathSize]) {
  BOOL lost = FALSE;
  char narrow[kPathSize] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, kPathSize, nullptr, &lost);
  if (n <= 0 || lost) return false;
  memcpy(path, narrow, static_cast<size_t>(n));
  return true;
}
}  // namespace

bool GetMainSettingsPath(char path[kPathSize]) {
  wchar_t wide[kPathSize] = {};
  return GetMainSettingsPath(wide) && NarrowPath(wide, path);
}

bool GetBackupSettingsPath(char path[kPathSize]) {
  wchar_t wide[kPathSize] = {};
  return GetBackupSettingsPath(wide) && NarrowPath(wide, path);
}

bool WriteSettingsFile(const char* path, const char* text) { return WriteSettingsFile(WidePath(path).c_str(), text); }

bool ReplaceFileBytes(const char* path, const char* bytes, size_t n) {
  return ReplaceFileBytes(WidePath(path).c_str(), bytes, n);
}

bool ReadSettingsFile(const char* path, char* buf, size_t capacity) {
  return ReadSettingsFile(WidePath(path).c_str(), buf, capacity);
}

bool ReadSettingsFileOnly(const char* path, char* buf, size_t capacity) {
  return ReadSettingsFileOnly(WidePath(path).c_str(), buf, capacity);
}

bool FileExists(const char* path) { return FileExists(WidePath(path).c_str()); }
