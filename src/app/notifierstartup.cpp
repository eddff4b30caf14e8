/*
 * Keeps the notifier's sign-in entry as one named value of the machine Run key in the 64-bit
 * registry view, and closes running notifier windows. EnsureNotifierStartup writes only when the
 * stored text differs, ignoring case, from NotifierCommand.
 */
#include "app/notifierstartup.h"

#include <windows.h>

#include <vector>

const wchar_t kNotifierExeName[] = L"MossgraveNotifier.exe";
const wchar_t kNotifierRunValue[] = L"HalvenorNotifier";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

namespace {
const wchar_t kNotifierClass[] = L"MossgraveNotifier";

// The value's text; empty when there is none or it is no string.
std::wstring ReadRunValue() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return std::wstring();
  std::vector<wchar_t> value(MAX_PATH * 2 + 1, L'\0');
  DWORD type = 0, size = static_cast<DWORD>((value.size() - 1) * sizeof(wchar_t));  // the last stays NUL
  const LONG rc = RegQueryValueExW(key, kNotifierRunValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  RegCloseKey(key);
  // A value longer than the buffer fails with ERROR_MORE_DATA and reads as empty, so
  // EnsureNotifierStartup rewrites it.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
  return value.data();
}
}  // namespace

std::wstring NotifierCommand(const std::wstring& programDir) {
  return L"\"" + programDir + kNotifierExeName + L"\"";
}

bool EnsureNotifierStartup(const std::wstring& programDir) {
  if (programDir.empty()) return false;
  const std::wstring exe = programDir + kNotifierExeName;
  // With no notifier file in the folder, nothing is written and the result is false.
  if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  const std::wstring command = NotifierCommand(programDir);
  if (lstrcmpiW(ReadRunValue().c_str(), command.c_str()) == 0) return true;
  HKEY key;
  // RegCreateKeyExW also creates the Run key when it is missing; KEY_WOW64_64KEY makes a 32-bit
  // build use the same view as the read.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueExW(key, kNotifierRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool RemoveNotifierStartup() {
  HKEY key;
  const LONG open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
  // A missing Run key means the value is already gone.
  if (open == ERROR_FILE_NOT_FOUND) return true;
  if (open != ERROR_SUCCESS) return false;
  const LONG rc = RegDeleteValueW(key, kNotifierRunValue);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

void CloseNotifiers() {
  // Each pass closes the first window found, so at most 16 notifiers are handled; a window that
  // ignores WM_CLOSE is found again and uses up passes.
  for (int i = 0; i < 16; ++i) {
    HWND w = FindWindowW(kNotifierClass, nullptr);
    if (!w) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    // The handle is taken before WM_CLOSE, so the wait can follow the process after its window is
    // gone.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    SendMessageTimeoutW(w, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
    if (process) {
      WaitForSingleObject(process, 2000);
      CloseHandle(process);
    }
  }
}
