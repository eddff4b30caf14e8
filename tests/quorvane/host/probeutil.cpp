/*
 * Runs the test probe as a separate process and reads back the day's block log. RunProbe hands the
 * library folder to the child through an environment variable that exists only around process
 * creation. LoggedLinesWith reads today's log whole and keeps the lines holding a given text.
 */
#include "probeutil.h"

#include <windows.h>

#include <cwchar>
#include <sstream>

#include "testhost.h"

namespace qvtest {

int RunProbe(const std::wstring& exe, unsigned short port) {
  // Set just before CreateProcessW so the child inherits it, and cleared right after so later
  // loads in this process ignore it.
  SetEnvironmentVariableA("QV_LIBRARY_DIR", ExeDirectory().c_str());
  std::wstring command = L"\"" + exe + L"\" " + std::to_wstring(port);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA("QV_LIBRARY_DIR", nullptr);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  // Waits up to 30 seconds. A probe still running then is killed with 99, but code stays at its
  // initial value and -1 is returned.
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::wstring TodaysLog() {
  wchar_t base[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramData", base, MAX_PATH);
  SYSTEMTIME t;
  GetLocalTime(&t);
  wchar_t name[64];
  // The name holds the local date as four-digit year, two-digit month and two-digit day.
  swprintf(name, 64, L"\\Mossgrave\\log\\mossgrave-%04d%02d%02d.log", t.wYear, t.wMonth, t.wDay);
  return std::wstring(base) + name;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string bytes;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  CloseHandle(f);
  return bytes;
}

std::vector<std::string> LoggedLinesWith(const std::string& part) {
  std::istringstream in(ReadWholeFile(TodaysLog()));
  std::vector<std::string> out;
  std::string line;
  for (bool first = true; std::getline(in, line); first = false) {
    // The UTF-8 mark can only open the file, so it is stripped from the first line alone.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace qvtest
