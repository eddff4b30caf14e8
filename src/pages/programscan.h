// The Start-menu scan: a worker thread walks the Programs folders of all
// users and of the current user, resolves the shortcuts in them and fills
// g_installedPrograms, then hands over to the program page with WM_SCANDONE.
// Names and paths are read in UTF-16; the table holds them in GBK, as the
// settings do. A program whose name or path GBK cannot hold (Korean, most
// emoji, rare characters) goes to a list of its own instead: the page shows
// it, but it cannot be chosen, since the settings could not keep it.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

class CNameTable;

// A program the settings cannot keep, as the scan found it.
struct UnstorableProgram {
  std::wstring name;
  std::wstring path;  // the target, or its folder for a folder entry
};
// The last scan's such programs, in the order found; read, like the table,
// once the scan has handed over (tests fill it as a scan would).
std::vector<UnstorableProgram>& UnstorablePrograms();

constexpr UINT WM_SCANDONE = WM_USER + 0x321;

// Starts the scan thread; programPage receives WM_SCANDONE (sent) when the
// walk is over. False when a scan runs already or the thread cannot start.
bool StartProgramScan(HWND programPage);
// Asks a running scan to stop and waits until its thread has ended, handling
// messages sent to this thread meanwhile (the scan may be handing over). After
// it returns the scan touches no table. Harmless when no scan runs.
void StopProgramScan();

DWORD WINAPI ProgramScanThread(LPVOID);

struct IShellLinkW;
struct IPersistFile;

// Resolves shortcuts with one shell link object, made on first use: making
// one for every shortcut costs far more than reading the shortcut.
class CShortcutResolver {
 public:
  CShortcutResolver() = default;
  ~CShortcutResolver();
  CShortcutResolver(const CShortcutResolver&) = delete;
  CShortcutResolver& operator=(const CShortcutResolver&) = delete;

  // As ResolveShortcut below.
  bool Resolve(const wchar_t* shortcutPath, wchar_t* target, int capacity);

 private:
  bool m_bCreated = false;
  IShellLinkW* m_link = nullptr;
  IPersistFile* m_file = nullptr;
};

// Where a walk puts its entries and what it compares targets with.
struct ScanContext {
  CNameTable* table = nullptr;
  std::vector<UnstorableProgram>* unstorable = nullptr;  // none: such programs are left out
  CShortcutResolver* resolver = nullptr;      // none: one per shortcut
  std::wstring systemDirectory;               // its drive decides the Windows folder
  const std::atomic<bool>* stop = nullptr;    // set: insert nothing more
  bool Stopped() const { return stop && stop->load(); }
};

// The four Programs patterns for a drive (or any root) and a user name.
std::vector<std::wstring> BuildProgramsPatterns(const wchar_t* drive, const wchar_t* userName);

// The whole walk: the drive is taken from the system directory up to its
// first ':'; without one nothing is walked and false is returned, the table
// left untouched. Otherwise the table gets 1024 buckets and the four patterns
// are walked. root, when given, stands in for the drive (tests).
bool ScanStartMenu(const ScanContext& ctx, const wchar_t* userName, const wchar_t* root = nullptr);

// The find-first call the folder listing makes, FindFirstFileExW unless
// replaced (tests stand in for older systems); nullptr puts it back.
using FindFirstFileExFunc = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
void SetFindFirstFileEx(FindFirstFileExFunc find);

// pattern: folder path followed by "\*".
void ScanProgramsFolder(const wchar_t* pattern, const ScanContext& ctx);
void ScanProgramSubfolder(const wchar_t* pattern, const wchar_t* folderName, const ScanContext& ctx);

// Splits at the last '.': extension (lower case) after it, base before it;
// without a '.', an empty extension and the whole name as base.
void SplitFileName(const wchar_t* name, std::wstring& extension, std::wstring& base);

// Fills target (capacity characters) with the stored, unexpanded target path
// of a shell shortcut. False when the object cannot be created, loaded or read.
bool ResolveShortcut(const wchar_t* shortcutPath, wchar_t* target, int capacity);

// Whether path lies in "<drive>\windows\" of the system directory's drive,
// compared without regard to case, anywhere in the path.
bool IsUnderWindowsFolder(const wchar_t* path, const wchar_t* systemDirectory);
bool IsUnderWindowsFolder(const wchar_t* path);

// Whether a name or path can stand as a settings value: no CR or LF, and no
// ':' other than a drive colon as second character (a colon could start a
// key of its own for the readers of the file).
bool IsSafeSettingsValue(const wchar_t* text);
