// MossgraveSvc.exe: the service itself, run by the service manager; and
//   MossgraveSvc.exe install   install it for this program file and start it
//   MossgraveSvc.exe stop      stop it (the setup, before it replaces the file)
//   MossgraveSvc.exe remove    stop and remove it
//   MossgraveSvc.exe restore   the interfaces' own DNS servers back (the
//                              service manager runs it after the third failure)
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "service/consoleuser.h"
#include "service/iresolverhost.h"
#include "service/keyinterfacedns.h"
#include "service/policykeeper.h"
#include "service/realinterfacedns.h"
#include "service/recordkey.h"
#include "service/servicecontrol.h"
#include "service/servicecore.h"
#include "service/requestserver.h"
#include "service/resolverhost.h"

namespace {

// Shared between ServiceMain's loop and the control handler, which the service manager calls on
// the dispatcher thread.
SERVICE_STATUS_HANDLE g_status = nullptr;
SERVICE_STATUS g_state = {};
HANDLE g_stop = nullptr;
HANDLE g_session = nullptr;

// The buffer grows fourfold up to four times (MAX_PATH, then 4x, 16x, 64x), because a result that
// fills the buffer means truncation. Failure gives an empty path.
std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 4);
  }
  return std::wstring();
}

// The folder is returned without a trailing backslash; a path with no backslash gives empty.
std::wstring OwnFolder() {
  const std::wstring path = OwnPath();
  const size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// The checkpoint rises with each pending report and is 0 when running or stopped. Controls are
// accepted only while running, so no stop arrives during start-up.
void Report(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHint = 0) {
  static DWORD checkPoint = 1;
  g_state.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_state.dwCurrentState = state;
  g_state.dwWin32ExitCode = exitCode;
  g_state.dwWaitHint = waitHint;
  g_state.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE : 0;
  g_state.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : checkPoint++;
  if (g_status) SetServiceStatus(g_status, &g_state);
}

// Stop and shutdown report a pending stop with a 10 s hint and then signal the loop; g_stop is
// manual-reset, so it stays set.
DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING, NO_ERROR, 10000);
      SetEvent(g_stop);
      return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
      SetEvent(g_session);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// A key named in the options replaces the system's interfaces with ones described under that key;
// otherwise the real ones are used.
std::unique_ptr<mgsvc::IInterfaceDns> Interfaces(const mgsvc::CoreOptions& options) {
  if (!options.interfacesKey.empty())
    return std::unique_ptr<mgsvc::IInterfaceDns>(new mgsvc::CKeyInterfaceDns(options.interfacesKey));
  return std::unique_ptr<mgsvc::IInterfaceDns>(new mgsvc::CRealInterfaceDns);
}

std::string Utf8Folder(const std::wstring& w) { return mgsvc::Utf8FromWide(w); }

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  g_status = RegisterServiceCtrlHandlerExW(kServiceName, Control, nullptr);
  if (!g_status) return;
  Report(SERVICE_START_PENDING, NO_ERROR, 5000);
  // g_stop is manual-reset; the session and interface events reset automatically, so each signal
  // wakes the loop once.
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_session = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE interfacesChanged = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  WSADATA wsa;
  // Winsock is started before the resolver and the request server need it.
  WSAStartup(MAKEWORD(2, 2), &wsa);
  {
    // The inner scope destroys the core, resolver and interfaces before WSACleanup and the final
    // stopped report.
    const mgsvc::CoreOptions options = mgsvc::ReadCoreOptions();
    std::unique_ptr<mgsvc::IInterfaceDns> interfaces = Interfaces(options);
    std::unique_ptr<mgsvc::IResolverHost> resolver = mgsvc::MakeResolverHost();
    const std::string lists = Utf8Folder(OwnFolder() + L"\\lists");
    mgsvc::CServiceCore core(interfaces.get(), resolver.get(), options, lists, mgsvc::kServiceKey,
                             mgsvc::kPolicyRoot, &mgsvc::ConsoleUserSid);
    mgsvc::CRequestServer requests;
    requests.Start();
    core.Start();
    HANDLE watch = mgsvc::WatchInterfaces(interfacesChanged);
    Report(SERVICE_RUNNING);
    // A few looks a second: a save is taken up within one.
    HANDLE events[3] = {g_stop, g_session, interfacesChanged};
    while (true) {
      // A timeout after 250 ms passes false for both flags, so Tick still runs its timed checks.
      // The wake index tells a session change from an interface change.
      const DWORD woke = WaitForMultipleObjects(3, events, FALSE, 250);
      if (woke == WAIT_OBJECT_0) break;
      try {
        core.Tick(GetTickCount64(), woke == WAIT_OBJECT_0 + 1, woke == WAIT_OBJECT_0 + 2);
      } catch (...) {
        // A pass that threw is tried again at the next; the service goes on.
      }
    }
    // The interface watch stops first, so no more events arrive. core.Stop then returns the
    // interfaces while the resolver object still exists.
    mgsvc::StopInterfaceWatch(watch);
    requests.Stop();
    core.Stop();
  }
  WSACleanup();
  Report(SERVICE_STOPPED);
}

// Exit codes: 0 done, 1 the step failed, 2 installed but not started, 3 unknown verb.
int Command(const std::wstring& verb) {
  if (verb == L"install") {
    if (!InstallService(OwnPath())) return 1;
    return StartServiceAndWait(15000) ? 0 : 2;
  }
  if (verb == L"stop") return StopServiceAndWait(15000) ? 0 : 1;
  if (verb == L"remove") return RemoveService(15000) ? 0 : 1;
  if (verb == L"restore") {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    // Restore uses the same interface source the service would, so a test key set under
    // "Interfaces" is restored as well.
    const bool ok = mgsvc::RestoreInterfaces(Interfaces(mgsvc::ReadCoreOptions()).get());
    WSACleanup();
    return ok ? 0 : 1;
  }
  return 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2) return Command(argv[1]);
  // With no argument the process is run as the service; if the dispatcher cannot connect, as when
  // started from a console, it exits with 4.
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 4;
}
