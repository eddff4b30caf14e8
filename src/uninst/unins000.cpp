// unins000.exe: removes Halvenor. Started by the program's uninstall flow
// with /silent after that flow has checked the password, deleted the
// settings files and removed the catalogue entries; in that case it asks
// nothing and shows nothing. Started any other way (Programs and Features,
// or /silent while the settings files are still there) it asks for the
// parent's password first, checked by the program's own prompt.
//
// A running program cannot delete its own file, so once everything else is
// gone it starts a copy of itself from the temporary folder with /cleanup,
// which waits for it to end and removes the uninstaller and the program
// folder; that copy is deleted at the next restart.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "access/inputpassdlg.h"
#include "framework/afxwin.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"
#include "uninst/uninstall.h"

namespace {

const wchar_t kCleanupSwitch[] = L"/cleanup";
const wchar_t kTempPrefix[] = L"hvu";
constexpr unsigned kProgramEndMs = 15000;

bool IsSwitch(const wchar_t* arg, const wchar_t* name) { return arg && lstrcmpiW(arg, name) == 0; }

bool SettingsFilesPresent() {
  char path[kPathSize] = {};
  if (GetMainSettingsPath(path) && FileExists(path)) return true;
  return GetBackupSettingsPath(path) && FileExists(path);
}

// As the program's own boxes: no owner, the product's name as the caption.
// Wide, so that the Chinese reads right under any code page.
int Say(const wchar_t* text, UINT type) { return MessageBoxW(nullptr, text, L"Halvenor", type); }

// The parent's consent: the program's prompt, then the program's question.
bool ParentAgrees() {
  CInputPassDlg prompt;
  prompt.DoModal();
  if (!prompt.m_bAccepted) return false;
  return Say(L"确定要卸载本软件吗?", MB_OKCANCEL) == IDOK;
}

std::wstring ModulePath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return (n > 0 && n < MAX_PATH) ? std::wstring(path, n) : std::wstring();
}

// The folder this uninstaller lies in, with its backslash: the program folder.
std::wstring ProgramDirectory() {
  const std::wstring self = ModulePath();
  const size_t slash = self.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1);
}

// Starts the temporary copy that removes this file and the folder after this
// process has ended. False when no copy could be started.
bool StartCleanupCopy(const std::wstring& programDir) {
  wchar_t tempDir[MAX_PATH] = {};
  wchar_t copy[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, tempDir);
  if (n == 0 || n >= MAX_PATH || !GetTempFileNameW(tempDir, kTempPrefix, 0, copy)) return false;
  const std::wstring self = ModulePath();
  if (self.empty() || !CopyFileW(self.c_str(), copy, FALSE)) {
    DeleteFileW(copy);
    return false;
  }
  // The copy waits on this handle, which it inherits.
  HANDLE me = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &me, SYNCHRONIZE, TRUE, 0)) {
    DeleteFileW(copy);
    return false;
  }
  std::wstring dir = programDir;
  if (!dir.empty() && dir.back() == L'\\') dir.pop_back();  // "C:\x\" would quote its own quote
  std::wstring cmd = L"\"" + std::wstring(copy) + L"\" " + kCleanupSwitch + L" " +
                     std::to_wstring(reinterpret_cast<uintptr_t>(me)) + L" \"" + dir + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessW(copy, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, tempDir, &si, &pi);
  CloseHandle(me);
  if (!started) {
    DeleteFileW(copy);
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

// Whether path is a temporary copy made by StartCleanupCopy.
bool IsTemporaryCopy(const std::wstring& path) {
  wchar_t tempDir[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, tempDir);
  if (n == 0 || n >= MAX_PATH) return false;
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  const std::wstring dir = path.substr(0, slash + 1), name = path.substr(slash + 1);
  wchar_t longTemp[MAX_PATH] = {}, longDir[MAX_PATH] = {};
  if (!GetLongPathNameW(tempDir, longTemp, MAX_PATH) || !GetLongPathNameW(dir.c_str(), longDir, MAX_PATH)) return false;
  return lstrcmpiW(longTemp, longDir) == 0 && name.size() > 7 && _wcsnicmp(name.c_str(), kTempPrefix, 3) == 0 &&
         lstrcmpiW(name.c_str() + name.size() - 4, L".tmp") == 0;
}

// The temporary copy's work: argv "/cleanup <handle> <folder>".
int Cleanup(int argc, wchar_t** argv) {
  if (argc < 4) return 1;
  const uintptr_t value = std::wcstoull(argv[2], nullptr, 10);
  HANDLE parent = reinterpret_cast<HANDLE>(value);
  if (value != 0) {
    WaitForSingleObject(parent, 30000);
    CloseHandle(parent);
  }
  std::wstring dir = argv[3];
  if (dir.empty()) return 1;
  if (dir.back() != L'\\') dir += L'\\';
  const RemovalReport report = RemoveUninstallerAndFolder(dir);
  const std::wstring self = ModulePath();
  if (IsTemporaryCopy(self)) MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return report.failed ? 1 : 0;
}

// The command line's arguments in UTF-16, freed with the object.
class Arguments {
 public:
  Arguments() : argv_(CommandLineToArgvW(GetCommandLineW(), &argc_)) {
    if (!argv_) argc_ = 0;
  }
  ~Arguments() {
    if (argv_) LocalFree(argv_);
  }
  int argc() const { return argc_; }
  wchar_t** argv() const { return argv_; }

 private:
  int argc_ = 0;
  wchar_t** argv_;
};

class CUninstallApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override { return m_exitCode; }

 private:
  int m_exitCode = 1;
};

CUninstallApp theUninstaller;

BOOL CUninstallApp::InitInstance() {
  const Arguments arguments;
  const int argc = arguments.argc();
  wchar_t** argv = arguments.argv();
  if (argc >= 2 && IsSwitch(argv[1], kCleanupSwitch)) {
    m_exitCode = Cleanup(argc, argv);
    return FALSE;
  }
  bool silent = false;
  for (int i = 1; i < argc; ++i) silent = silent || IsSwitch(argv[i], L"/silent");

  const std::wstring programDir = ProgramDirectory();
  if (programDir.empty()) return FALSE;

  // /silent alone is no consent: anyone can type it. Only after the
  // program's own flow, which deletes the settings files first, is the
  // password already checked.
  const bool asked = !silent || SettingsFilesPresent();
  if (asked && !ParentAgrees()) {
    m_exitCode = 2;
    return FALSE;
  }

  EndRunningProgram(programDir, kProgramEndMs);
  RemovalReport report = RemoveInstallation(programDir);

  // The program still there means it is in use: the rest goes at restart too.
  const bool programLeft = GetFileAttributesW((programDir + kProgramExeName).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (programLeft || !StartCleanupCopy(programDir)) {
    if (!MoveFileExW((programDir + kUninstallerName).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) ++report.failed;
    std::wstring folder = programDir;
    folder.pop_back();
    if (!MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) ++report.failed;
    ++report.atRestart;
  }

  if (asked) {
    if (report.entriesLeft)
      Say(L"Halvenor 未能完全卸载:网络过滤项无法从系统中移除,过滤库已保留,以免网络中断。请重新启动计算机后再次卸载。",
                    MB_OK | MB_ICONWARNING);
    else if (report.serviceLeft)
      Say(L"Halvenor 未能完全卸载:过滤服务 MossgraveSvc 无法停止或移除,或网络连接原来的 DNS 服务器未能恢复。"
          L"请重新启动计算机后再次卸载。",
          MB_OK | MB_ICONWARNING);
    else if (report.failed)
      Say(L"Halvenor 未能完全卸载:有些文件无法删除。", MB_OK | MB_ICONWARNING);
    else if (report.atRestart)
      Say(L"Halvenor 已卸载。有些文件正在使用,将在重新启动计算机后删除。", MB_OK | MB_ICONINFORMATION);
    else
      Say(L"Halvenor 已从您的计算机中卸载。", MB_OK | MB_ICONINFORMATION);
  }
  m_exitCode = report.failed || report.entriesLeft || report.serviceLeft ? 3 : 0;
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return AfxWinMain(instance); }
