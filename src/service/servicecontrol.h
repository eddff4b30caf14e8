// The service in the service manager: installed (setup, the control program
// when it finds it missing), started, stopped and removed (the uninstaller).
// Shared by the control program, the uninstaller and the service itself.
#pragma once
#include <windows.h>

#include <string>

extern const wchar_t kServiceName[];     // "MossgraveSvc"
extern const wchar_t kServiceExeName[];  // "MossgraveSvc.exe", in the program folder

enum class ServiceState { kMissing, kStopped, kRunning, kPending, kUnknown };

ServiceState QueryServiceState();

// Creates the service for exePath (full path), or sets an existing one's
// program and start back: LocalSystem, started with Windows, restarted by
// the service manager when it fails, and after the third failure within a
// day left stopped with the computer's own DNS servers put back (the
// program run as "restore"). True when it is installed as that.
bool InstallService(const std::wstring& exePath);

// Starts it and waits, at most waitMs, until it runs.
bool StartServiceAndWait(DWORD waitMs);
// Asks it to stop and waits, at most waitMs, until it has (it puts the
// computer's DNS servers back as it stops). True when it is not running.
bool StopServiceAndWait(DWORD waitMs);
// Stops it and removes it from the service manager. True when it is gone
// (or marked for deletion, gone once its last handle closes).
bool RemoveService(DWORD waitMs);

// At the control program's start, as the catalogue entries are put back:
// when the service program is in programDir (ending in a backslash) and
// the service is missing, disabled or points elsewhere, it is installed
// again; when it is not running, it is asked to start (not waited for).
// True when it runs or was asked to.
bool EnsureService(const std::wstring& programDir);

// The program folder the setup recorded (HKLM\SOFTWARE\Halvenor, InstallDir,
// 64-bit view), ending in a backslash; empty when there is none: a copy of
// the program that was not installed puts no service in place.
std::wstring InstalledProgramDir();
