/*
 * Prepares the shared log folder and trims its old files. BlockLogFolder builds the folder's path
 * from the machine-wide data folder in the environment. PrepareBlockLogFolder creates the folder
 * and its parent, and applies the folder's rights through SetRights. It then removes expired files
 * of two kinds: the daily block logs, through qv::BlockLog::DeleteExpired, and the usage and site
 * record files, through qv::ExpiredRecordFiles. Every removal goes through RemoveFile, and it
 * returns one total of files deleted.
 */
#include "logfiles/blocklogfolder.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "filter/blocklog.h"
#include "filter/usagerecord.h"
#include "framework/widetext.h"

// System and administrators: everything. Users: on the folder, read and add
// files; on the files, read and append. OW (the owner's own rights) keeps a
// user who made a file from changing its rights to delete it; systems
// without that SID get the rest.
const char kBlockLogFolderRights[] =
    "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x12008d;;;BU)(A;OIIO;0x12008d;;;OW)";

namespace {

// The same descriptor without its last entry. SetRights falls back to it when the first string
// cannot be converted or applied, so a system without the owner-rights SID still gets the rest.
const char kRightsWithoutOwner[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x12008d;;;BU)";

// Tries each descriptor in turn and stops at the first that is set on the folder. Only the DACL is
// replaced, because of DACL_SECURITY_INFORMATION. It answers false when neither could be applied.
bool SetRights(const std::string& folder) {
  for (const char* sddl : {kBlockLogFolderRights, kRightsWithoutOwner}) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr)) continue;
    const BOOL ok = SetFileSecurityW(WideFromUtf8(folder).c_str(), DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
    if (ok) return true;
  }
  return false;
}

// Also serves as the deletion callback for DeleteExpired, which takes the path as UTF-8.
bool RemoveFile(const std::string& path) { return DeleteFileW(WideFromUtf8(path).c_str()) != FALSE; }

}  // namespace

std::string BlockLogFolder() {
  wchar_t base[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"ProgramData", base, MAX_PATH);
  // GetEnvironmentVariableW answers the length without the terminator, or the size it needs when
  // the buffer is too small. So n >= MAX_PATH means the value did not fit, and the next variable
  // is tried.
  if (n == 0 || n >= MAX_PATH) n = GetEnvironmentVariableW(L"ALLUSERSPROFILE", base, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return Utf8FromWide(std::wstring_view(base, n)) + "\\" + qv::BlockLog::kFolderUnderProgramData;
}

int PrepareBlockLogFolder(const std::string& folder, int keepDays, const SYSTEMTIME& today) {
  if (folder.empty()) return 0;
  const size_t slash = folder.find_last_of('\\');
  // CreateDirectoryW makes one level only, so the parent comes first. Either call fails without
  // harm when the folder already exists.
  if (slash != std::string::npos) CreateDirectoryW(WideFromUtf8(folder.substr(0, slash)).c_str(), nullptr);
  CreateDirectoryW(WideFromUtf8(folder).c_str(), nullptr);
  SetRights(folder);

  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(WideFromUtf8(folder + "\\mossgrave-*.log").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(Utf8FromWide(found.cFileName));
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  qv::LocalTime t;
  t.year = today.wYear;
  t.month = today.wMonth;
  t.day = today.wDay;
  t.weekday = today.wDayOfWeek;
  // The block log's file names are passed to DeleteExpired together with the local date, and its
  // answer starts the count of files deleted.
  int deleted = qv::BlockLog::DeleteExpired(folder, names, t, keepDays, &RemoveFile);

  // The records of time online and of visited sites in the same folder.
  std::vector<std::string> records;
  for (const wchar_t* pattern : {L"\\usage-*.txt", L"\\sites-*.txt"}) {
    h = FindFirstFileW((WideFromUtf8(folder) + pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) records.push_back(Utf8FromWide(found.cFileName));
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  const int64_t day = qv::BlockLog::DaysFromCivil(today.wYear, today.wMonth, today.wDay);
  // Each record file named as expired adds to the count only if it was actually removed.
  for (const std::string& name : qv::ExpiredRecordFiles(records, day, keepDays))
    if (RemoveFile(folder + "\\" + name)) ++deleted;
  return deleted;
}
