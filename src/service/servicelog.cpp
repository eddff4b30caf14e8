/*
 * Writes service lines to the Application event log and keeps the resolver's latest line in the
 * service's key.
 */
#include "service/servicelog.h"

#include <windows.h>

#include "service/recordkey.h"

namespace mgsvc {

// The event source is opened and closed on each call; if it cannot be registered, the line is
// dropped. Event id 2 marks errors and 1 marks information.
void LogEvent(bool error, const std::string& line) {
  HANDLE source = RegisterEventSourceW(nullptr, L"MossgraveSvc");
  if (!source) return;
  const std::wstring text = WideFromUtf8(line);
  const wchar_t* strings[1] = {text.c_str()};
  ReportEventW(source, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0, error ? 2 : 1, nullptr, 1, 0,
               strings, nullptr);
  DeregisterEventSource(source);
}

void LogResolverState(bool error, const std::string& line) {
  LogEvent(error, line);
  HKEY key;
  // The key is created when missing; if that fails, the value is not stored, but the event has
  // already been logged.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  WriteValue(key, L"Resolver", PolicyData::Text(line));
  RegCloseKey(key);
}

}  // namespace mgsvc
