#include "uninst/uninstall.h"

#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include "app/notifierstartup.h"
#include "provider/filterprovider.h"
#include "service/policykeeper.h"
#include "service/realinterfacedns.h"
#include "service/recordkey.h"
#include "service/servicecontrol.h"
#include "service/servicecore.h"
#include "settings/settingsfile.h"

const wchar_t kProgramExeName[] = L"Mossgrave.exe";
const wchar_t kUninstallerName[] = L"unins000.exe";
const wchar_t kLibraryName[] = L"Quorvane.dll";
const wchar_t kProgramMutexName[] = L"Mossgrave";
const wchar_t kProductKey[] = L"SOFTWARE\\Halvenor";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvenor";

namespace {

// Files the setup program puts into the program folder besides the
// uninstaller; the list folder is ours as a whole.
const wchar_t* const kProgramFiles[] = {kProgramExeName, kServiceExeName, kNotifierExeName, L"Telvaris.chm"};
const wchar_t kListFolder[] = L"lists";

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring FromSystemCodePage(const char* s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 1) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
  w.pop_back();  // the NUL
  return w;
}

void Count(Removal r, RemovalReport* report) {
  if (r == Removal::kAtRestart) ++report->atRestart;
  if (r == Removal::kFailed) ++report->failed;
}

Removal ScheduleAtRestart(const std::wstring& path) {
  return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? Removal::kAtRestart : Removal::kFailed;
}

// Every plain file directly in folder (no subfolders: we make none there).
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + L"\\" + fd.cFileName);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  return files;
}

void DeleteKey64(const wchar_t* key) { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0); }

struct CloseRequest {
  std::wstring exePath;
};

BOOL CALLBACK CloseProgramWindow(HWND hwnd, LPARAM param) {
  const CloseRequest* request = reinterpret_cast<const CloseRequest*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return TRUE;
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const bool ours = QueryFullProcessImageNameW(process, 0, image, &size) && lstrcmpiW(image, request->exePath.c_str()) == 0;
  CloseHandle(process);
  // A prompt or a question closes as Cancel; the settings window ends the program.
  if (ours) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return TRUE;
}

bool ProgramRuns() {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kProgramMutexName);
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

}  // namespace

Removal RemoveFileNowOrAtRestart(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Removal::kGone;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(path.c_str()) || !PathExists(path)) return Removal::kGone;
  // Moved aside first where the platform allows it (a loaded library can be
  // renamed): the name is free at once, so an installation made before the
  // restart does not lose its new file to the pending deletion.
  const std::wstring aside = path + L"." + std::to_wstring(GetTickCount64()) + L".del";
  if (MoveFileExW(path.c_str(), aside.c_str(), 0)) return ScheduleAtRestart(aside);
  return ScheduleAtRestart(path);
}

Removal RemoveFolderNowOrAtRestart(const std::wstring& path) {
  if (!PathExists(path)) return Removal::kGone;
  if (RemoveDirectoryW(path.c_str()) || !PathExists(path)) return Removal::kGone;
  return ScheduleAtRestart(path);
}

std::vector<std::wstring> LibraryPaths() {
  std::vector<std::wstring> paths;
  wchar_t dir[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n > 0 && n < MAX_PATH) paths.push_back(std::wstring(dir, n) + L"\\" + kLibraryName);
  n = GetSystemWow64DirectoryW(dir, MAX_PATH);
  if (n > 0 && n < MAX_PATH) paths.push_back(std::wstring(dir, n) + L"\\" + kLibraryName);
  return paths;
}

std::wstring ShortcutFolder() {
  wchar_t dir[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, dir))) return std::wstring();
  return std::wstring(dir) + L"\\Halvenor";
}

std::wstring ShortcutPath() {
  const std::wstring folder = ShortcutFolder();
  return folder.empty() ? folder : folder + L"\\Halvenor.lnk";
}

bool EndRunningProgram(const std::wstring& programDir, unsigned timeoutMs) {
  CloseRequest request{programDir + kProgramExeName};
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  ULONGLONG nextAsk = 0;
  while (ProgramRuns()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    if (now >= nextAsk) {
      EnumWindows(CloseProgramWindow, reinterpret_cast<LPARAM>(&request));
      nextAsk = now + 500;
    }
    Sleep(50);
  }
  return true;
}

bool RemoveServiceAndItsChanges() {
  // Stopping puts the interfaces' servers back; done here as well for a
  // service that was not running or could not.
  bool ok = RemoveService(kServiceStopMs);
  WSADATA wsa;
  const bool sockets = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  mgsvc::CRealInterfaceDns interfaces;
  ok = mgsvc::RestoreInterfaces(&interfaces) && ok;
  if (sockets) WSACleanup();
  ok = mgsvc::RemoveBrowserPolicies() && ok;
  // What is left of the records is no use without the program.
  mgsvc::CRecordKey(mgsvc::DnsRecordPath()).RemoveAll();
  mgsvc::CRecordKey(mgsvc::PolicyRecordPath()).RemoveAll();
  mgsvc::CRecordKey(mgsvc::kServiceKey).RemoveAll();
  return ok;
}

RemovalReport RemoveInstallation(const std::wstring& programDir) {
  RemovalReport report;
  if (!RemoveServiceAndItsChanges()) report.serviceLeft = true;
  // The notifier starts no more; those of this session end so that their
  // file can go now (others' go at the restart).
  RemoveNotifierStartup();
  CloseNotifiers();
  // The entries first: a library gone while its entries stay breaks every
  // program's networking.
  RemoveFilterProvider();
  if (FilterProviderPresent())
    report.entriesLeft = true;  // the library stays with them
  else
    for (const std::wstring& library : LibraryPaths()) Count(RemoveFileNowOrAtRestart(library), &report);

  // The settings files lie in the system folder, whose name is ASCII.
  char path[kPathSize] = {};
  if (GetMainSettingsPath(path)) Count(RemoveFileNowOrAtRestart(FromSystemCodePage(path)), &report);
  if (GetBackupSettingsPath(path)) Count(RemoveFileNowOrAtRestart(FromSystemCodePage(path)), &report);

  for (const wchar_t* name : kProgramFiles) Count(RemoveFileNowOrAtRestart(programDir + name), &report);
  const std::wstring lists = programDir + kListFolder;
  for (const std::wstring& file : FilesIn(lists)) Count(RemoveFileNowOrAtRestart(file), &report);
  Count(RemoveFolderNowOrAtRestart(lists), &report);

  const std::wstring shortcut = ShortcutPath();
  if (!shortcut.empty()) {
    Count(RemoveFileNowOrAtRestart(shortcut), &report);
    // Only when empty: the parent may keep other shortcuts there.
    RemoveDirectoryW(ShortcutFolder().c_str());
  }

  DeleteKey64(kUninstallKey);
  DeleteKey64(kProductKey);
  return report;
}

RemovalReport RemoveUninstallerAndFolder(const std::wstring& programDir) {
  RemovalReport report;
  if (programDir.empty() || PathExists(programDir + kProgramExeName)) {
    ++report.failed;
    return report;
  }
  Count(RemoveFileNowOrAtRestart(programDir + kUninstallerName), &report);
  std::wstring folder = programDir;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (!folder.empty()) Count(RemoveFolderNowOrAtRestart(folder), &report);
  return report;
}
