/*
 * Installs, configures, starts, stops and removes the filter's Windows service through the service
 * control manager, and reads the program directory from the registry. Each public call opens its
 * own manager and service handles with only the access it needs, and Handle closes them when they
 * leave scope. EnsureService ties the rest together. It reinstalls only when the registered
 * command line or start type is not the expected one. It then starts the service without waiting
 * if it is not running. InstallService reconfigures a service that already exists, so it can be
 * run again.
 */
#include "service/servicecontrol.h"

#include <vector>

const wchar_t kServiceName[] = L"MossgraveSvc";
const wchar_t kServiceExeName[] = L"MossgraveSvc.exe";

namespace {

const wchar_t kDisplayName[] = L"Mossgrave Filter Service";
const wchar_t kDescription[] =
    L"Judges the computer's name lookups by the parent's rules and keeps the browsers on them.";

// Owns one service handle and closes it at scope end. Copying is deleted so no handle is closed
// twice.
class Handle {
 public:
  explicit Handle(SC_HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_) CloseServiceHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SC_HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  SC_HANDLE h_;
};

// Without the quotes, a path with spaces could be read by the manager as a shorter program name.
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

bool ConfigureRecovery(SC_HANDLE service, const std::wstring& exePath) {
  SERVICE_DESCRIPTIONW description = {const_cast<wchar_t*>(kDescription)};
  // The description's result is ignored; only the failure actions decide the return value.
  ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
  // First failure restarts after 1 s, second after 5 s, third runs the program with "restore". The
  // count resets after 86400 s (a day) without failure.
  SC_ACTION actions[3] = {{SC_ACTION_RESTART, 1000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RUN_COMMAND, 0}};
  std::wstring command = Quoted(exePath) + L" restore";
  SERVICE_FAILURE_ACTIONSW failure = {};
  failure.dwResetPeriod = 24 * 60 * 60;
  failure.lpCommand = &command[0];
  failure.cActions = 3;
  failure.lpsaActions = actions;
  if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) return false;
  // An exit with an error counts as a failure too, not only a crash.
  SERVICE_FAILURE_ACTIONS_FLAG flag = {TRUE};
  ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
  return true;
}

bool WaitForState(SC_HANDLE service, DWORD wanted, DWORD waitMs) {
  const ULONGLONG end = GetTickCount64() + waitMs;
  while (true) {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &needed))
      return false;
    if (status.dwCurrentState == wanted) return true;
    // A service still stopped with under 200 ms left is taken as not starting, which ends the wait
    // a poll or two early.
    if (wanted == SERVICE_RUNNING && status.dwCurrentState == SERVICE_STOPPED && GetTickCount64() + 200 > end)
      return false;
    if (GetTickCount64() >= end) return false;
    Sleep(100);
  }
}

struct Config {
  std::wstring binary;
  DWORD start = 0;
};

bool ReadConfig(SC_HANDLE service, Config* out) {
  DWORD needed = 0;
  // The first call, with no buffer, only learns the size. Zero or more than 64 KiB is refused.
  QueryServiceConfigW(service, nullptr, 0, &needed);
  if (needed == 0 || needed > 64 * 1024) return false;
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service, config, needed, &needed)) return false;
  out->binary = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
  out->start = config->dwStartType;
  return true;
}

}  // namespace

ServiceState QueryServiceState() {
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ServiceState::kUnknown;
  Handle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
  // A service that is absent is told apart from a query that failed.
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? ServiceState::kMissing : ServiceState::kUnknown;
  SERVICE_STATUS status = {};
  if (!QueryServiceStatus(service.get(), &status)) return ServiceState::kUnknown;
  switch (status.dwCurrentState) {
    case SERVICE_STOPPED: return ServiceState::kStopped;
    case SERVICE_RUNNING: return ServiceState::kRunning;
    // Every other state, the pending ones and paused, counts as pending.
    default: return ServiceState::kPending;
  }
}

bool InstallService(const std::wstring& exePath) {
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT));
  if (!manager) return false;
  const std::wstring binary = Quoted(exePath);
  Handle service(CreateServiceW(manager.get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr,
                                nullptr /* LocalSystem */, nullptr));
  if (!service && GetLastError() == ERROR_SERVICE_EXISTS) {
    Handle existing(OpenServiceW(manager.get(), kServiceName, SERVICE_ALL_ACCESS));
    if (!existing) return false;
    // When reconfiguring, a null account would leave the old one, so LocalSystem is named
    // outright.
    if (!ChangeServiceConfigW(existing.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                              binary.c_str(), nullptr, nullptr, nullptr, L"LocalSystem", nullptr, kDisplayName))
      return false;
    return ConfigureRecovery(existing.get(), exePath);
  }
  if (!service) return false;
  return ConfigureRecovery(service.get(), exePath);
}

bool StartServiceAndWait(DWORD waitMs) {
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  Handle service(OpenServiceW(manager.get(), kServiceName, SERVICE_START | SERVICE_QUERY_STATUS));
  if (!service) return false;
  if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) return false;
  return WaitForState(service.get(), SERVICE_RUNNING, waitMs);
}

bool StopServiceAndWait(DWORD waitMs) {
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  Handle service(OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS));
  // No service counts as stopped.
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  SERVICE_STATUS status = {};
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    const DWORD e = GetLastError();
    if (e == ERROR_SERVICE_NOT_ACTIVE) return true;
    // A service that cannot take the control now, such as one already stopping, is still waited
    // for.
    if (e != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) return false;
  }
  return WaitForState(service.get(), SERVICE_STOPPED, waitMs);
}

bool RemoveService(DWORD waitMs) {
  // A service that would not stop is still deleted: it goes when it ends.
  StopServiceAndWait(waitMs);
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return false;
  Handle service(OpenServiceW(manager.get(), kServiceName, DELETE));
  if (!service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
  // A service already marked for deletion counts as removed.
  if (!DeleteService(service.get())) return GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
  return true;
}

bool EnsureService(const std::wstring& programDir) {
  const std::wstring exe = programDir + kServiceExeName;
  if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  bool reinstall = true;
  {
    Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return false;
    Handle service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_CONFIG));
    Config config;
    if (service && ReadConfig(service.get(), &config))
      reinstall = lstrcmpiW(config.binary.c_str(), Quoted(exe).c_str()) != 0 || config.start != SERVICE_AUTO_START;
  }
  if (reinstall && !InstallService(exe)) return false;
  if (QueryServiceState() == ServiceState::kRunning) return true;
  // Not waited for: the prompt comes up at once, the service a moment later.
  Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  Handle service(manager ? OpenServiceW(manager.get(), kServiceName, SERVICE_START) : nullptr);
  return service && (StartServiceW(service.get(), 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING);
}

std::wstring InstalledProgramDir() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvenor", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return std::wstring();
  wchar_t value[MAX_PATH + 1] = {};
  // size allows MAX_PATH characters, so value[MAX_PATH] stays NUL.
  DWORD type = 0, size = MAX_PATH * sizeof(wchar_t);  // the last character stays NUL
  const LONG rc = RegQueryValueExW(key, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
  // wcsnlen is bounded by the returned size, in case the data has no NUL of its own.
  std::wstring dir(value, wcsnlen(value, size / sizeof(wchar_t)));
  if (dir.empty()) return dir;
  // The trailing backslash lets callers append a file name, as EnsureService does.
  if (dir.back() != L'\\') dir += L'\\';
  return dir;
}
