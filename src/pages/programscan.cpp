#include "pages/programscan.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "settings/gbktext.h"
#include "settings/globals.h"
#include "settings/nametable.h"
#include "settings/settingstext.h"

namespace {
HANDLE g_hScanThread = nullptr;
HWND g_hScanTarget = nullptr;
std::atomic<bool> g_bStopScan{false};
std::vector<UnstorableProgram> g_unstorablePrograms;

constexpr uint32_t kScanBuckets = 1024;

char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (copy) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

std::atomic<FindFirstFileExFunc> g_findFirstFileEx{nullptr};

// Lists a folder without the short 8.3 names, which nothing here reads and
// which are costly to make up. Systems before Windows 7 know neither the
// basic level nor the large fetch and refuse the call as a whole: they get
// the plain listing.
HANDLE FindFirstEntry(const wchar_t* pattern, WIN32_FIND_DATAW* fd) {
  FindFirstFileExFunc find = g_findFirstFileEx.load();
  if (!find) find = FindFirstFileExW;
  HANDLE h = find(pattern, FindExInfoBasic, fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
    h = find(pattern, FindExInfoStandard, fd, FindExSearchNameMatch, nullptr, 0);
  return h;
}

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// A name as the list shows it and the settings hold it: one value. One GBK
// cannot hold passes here; Keep sorts it out.
bool IsAcceptableName(const std::wstring& name) {
  if (!IsSafeSettingsValue(name.c_str())) return false;
  const long long bytes = SettingsByteLength(name);
  return bytes < 0 || bytes <= static_cast<long long>(kValueSize - 1);
}

// Puts a program found into the table, in GBK, or, when GBK cannot hold its
// name or path, into the list of those the page shows but cannot choose.
void Keep(const std::wstring& name, const std::wstring& path, const ScanContext& ctx) {
  std::string gbkName, gbkPath;
  if (GbkFromWide(name, &gbkName) && GbkFromWide(path, &gbkPath)) {
    if (gbkName.size() > kValueSize - 1 || gbkPath.size() > kPathSize - 1) return;
    char* copy = CopyText(gbkPath);
    if (copy && !ctx.table->Insert(gbkName.c_str(), copy)) free(copy);
    return;
  }
  if (!ctx.unstorable) return;
  for (const UnstorableProgram& p : *ctx.unstorable)
    if (p.name == name) return;  // the first found stays, as in the table
  ctx.unstorable->push_back({name, path});
}

// Resolves folder + file as a shortcut to a program outside the Windows
// folder whose target can stand in the settings; target gets the path.
bool ResolveProgramShortcut(const std::wstring& folder, const wchar_t* fileName, const ScanContext& ctx,
                            wchar_t (&target)[kPathSize]) {
  std::wstring extension, base;
  SplitFileName(fileName, extension, base);
  if (extension != L"lnk") return false;
  wmemset(target, 0, kPathSize);
  const std::wstring path = folder + fileName;
  const int capacity = static_cast<int>(kPathSize);
  const bool resolved = ctx.resolver ? ctx.resolver->Resolve(path.c_str(), target, capacity)
                                     : ResolveShortcut(path.c_str(), target, capacity);
  if (!resolved) return false;
  target[kPathSize - 1] = L'\0';
  SplitFileName(target, extension, base);
  if (extension != L"exe") return false;
  if (IsUnderWindowsFolder(target, ctx.systemDirectory.c_str())) return false;
  return IsSafeSettingsValue(target);
}
}  // namespace

std::vector<UnstorableProgram>& UnstorablePrograms() { return g_unstorablePrograms; }

void SetFindFirstFileEx(FindFirstFileExFunc find) { g_findFirstFileEx = find; }

void SplitFileName(const wchar_t* name, std::wstring& extension, std::wstring& base) {
  const wchar_t* dot = wcsrchr(name, L'.');
  if (!dot) {
    extension.clear();
    base = name;
    return;
  }
  base.assign(name, static_cast<size_t>(dot - name));
  extension = dot + 1;
  for (wchar_t& c : extension)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
}

CShortcutResolver::~CShortcutResolver() {
  if (m_file) m_file->Release();
  if (m_link) m_link->Release();
}

bool CShortcutResolver::Resolve(const wchar_t* shortcutPath, wchar_t* target, int capacity) {
  if (!m_bCreated) {
    m_bCreated = true;
    CoInitialize(nullptr);  // once per thread; a repeated call does no harm
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&m_link)))) {
      if (FAILED(m_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&m_file)))) m_file = nullptr;
    } else {
      m_link = nullptr;
    }
  }
  if (!m_link || !m_file) return false;
  if (FAILED(m_file->Load(shortcutPath, STGM_READ))) return false;
  // The stored text, environment variables unexpanded.
  return SUCCEEDED(m_link->GetPath(target, capacity, nullptr, SLGP_RAWPATH));
}

bool ResolveShortcut(const wchar_t* shortcutPath, wchar_t* target, int capacity) {
  CShortcutResolver resolver;
  return resolver.Resolve(shortcutPath, target, capacity);
}

bool IsUnderWindowsFolder(const wchar_t* path, const wchar_t* systemDirectory) {
  std::wstring windowsFolder(systemDirectory, wcsnlen(systemDirectory, 2));
  windowsFolder += L"\\windows\\";
  if (!windowsFolder.empty() && windowsFolder[0] >= L'A' && windowsFolder[0] <= L'Z')
    windowsFolder[0] = static_cast<wchar_t>(windowsFolder[0] - L'A' + L'a');
  std::wstring lowered(path);
  if (!lowered.empty()) CharLowerBuffW(&lowered[0], static_cast<DWORD>(lowered.size()));
  return lowered.find(windowsFolder) != std::wstring::npos;
}

bool IsUnderWindowsFolder(const wchar_t* path) {
  wchar_t systemDirectory[kPathSize] = {};
  GetSystemDirectoryW(systemDirectory, kPathSize);
  return IsUnderWindowsFolder(path, systemDirectory);
}

bool IsSafeSettingsValue(const wchar_t* text) {
  for (size_t i = 0; text[i]; ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') return false;
    if (text[i] == L':' && i != 1) return false;
  }
  return true;
}

void ScanProgramSubfolder(const wchar_t* pattern, const wchar_t* folderName, const ScanContext& ctx) {
  if (!IsAcceptableName(folderName)) return;
  std::wstring folder(pattern);
  if (!folder.empty() && folder.back() == L'*') folder.pop_back();
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstEntry(pattern, &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (ctx.Stopped()) break;
    if (IsDotEntry(fd.cFileName) || (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    wchar_t target[kPathSize];
    if (!ResolveProgramShortcut(folder, fd.cFileName, ctx, target)) continue;
    // The program's folder, with its backslash: the page knows a folder
    // entry by it.
    if (wchar_t* slash = wcsrchr(target, L'\\')) slash[1] = L'\0';
    Keep(folderName, target, ctx);
    break;  // only the first program of a folder counts
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}

void ScanProgramsFolder(const wchar_t* pattern, const ScanContext& ctx) {
  std::wstring folder(pattern);
  if (!folder.empty() && folder.back() == L'*') folder.pop_back();
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstEntry(pattern, &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (ctx.Stopped()) break;
    if (IsDotEntry(fd.cFileName)) continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ScanProgramSubfolder((folder + fd.cFileName + L"\\*").c_str(), fd.cFileName, ctx);
      continue;
    }
    wchar_t target[kPathSize];
    if (!ResolveProgramShortcut(folder, fd.cFileName, ctx, target)) continue;
    std::wstring extension, name;
    SplitFileName(fd.cFileName, extension, name);
    if (!IsAcceptableName(name)) continue;
    Keep(name, target, ctx);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}

std::vector<std::wstring> BuildProgramsPatterns(const wchar_t* drive, const wchar_t* userName) {
  const std::wstring d = drive;
  const std::wstring u = userName;
  return {
      d + L"\\Documents and Settings\\All Users\\Start Menu\\Programs\\*",
      d + L"\\Documents and Settings\\All Users\\「开始」菜单\\程序\\*",
      d + L"\\Documents and Settings\\" + u + L"\\Start Menu\\Programs\\*",
      d + L"\\Documents and Settings\\" + u + L"\\「开始」菜单\\程序\\*",
  };
}

bool ScanStartMenu(const ScanContext& ctx, const wchar_t* userName, const wchar_t* root) {
  const size_t colon = ctx.systemDirectory.find(L':');
  if (colon == std::wstring::npos) return false;
  const std::wstring drive = ctx.systemDirectory.substr(0, colon + 1);
  if (ctx.Stopped()) return true;
  ctx.table->InitBuckets(kScanBuckets);
  if (ctx.unstorable) ctx.unstorable->clear();
  CShortcutResolver resolver;
  ScanContext walk = ctx;
  if (!walk.resolver) walk.resolver = &resolver;
  for (const std::wstring& pattern : BuildProgramsPatterns(root ? root : drive.c_str(), userName)) {
    if (walk.Stopped()) break;
    ScanProgramsFolder(pattern.c_str(), walk);
  }
  return true;
}

DWORD WINAPI ProgramScanThread(LPVOID) {
  wchar_t userName[kValueSize] = {};
  DWORD size = kValueSize;
  if (!GetUserNameW(userName, &size)) userName[0] = L'\0';
  wchar_t systemDirectory[kPathSize] = {};
  GetSystemDirectoryW(systemDirectory, kPathSize);
  ScanContext ctx;
  ctx.table = &g_installedPrograms;
  ctx.unstorable = &g_unstorablePrograms;
  ctx.systemDirectory = systemDirectory;
  ctx.stop = &g_bStopScan;
  if (!ScanStartMenu(ctx, userName)) return 0;  // no drive: no walk, no hand-over
  // Once asked to stop, give up the hand-over: the page may be going away.
  if (!g_bStopScan.load()) SendMessageW(g_hScanTarget, WM_SCANDONE, 0, 0);
  return 0;
}

bool StartProgramScan(HWND programPage) {
  if (g_hScanThread) return false;  // once per run
  g_hScanTarget = programPage;
  g_bStopScan = false;
  g_hScanThread = CreateThread(nullptr, 0, ProgramScanThread, nullptr, 0, nullptr);
  return g_hScanThread != nullptr;
}

void StopProgramScan() {
  if (!g_hScanThread) return;
  g_bStopScan = true;
  // The thread may be inside SendMessageW to a window of this thread: keep
  // taking sent messages while waiting, or neither would ever go on.
  for (;;) {
    // MWMO_INPUTAVAILABLE: also wake for a sent message that was already waiting.
    const DWORD r = MsgWaitForMultipleObjectsEx(1, &g_hScanThread, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (r == WAIT_OBJECT_0) break;
    if (r == WAIT_OBJECT_0 + 1) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      continue;
    }
    WaitForSingleObject(g_hScanThread, INFINITE);
    break;
  }
  CloseHandle(g_hScanThread);
  g_hScanThread = nullptr;
}
