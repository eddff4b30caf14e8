/*
 * Tests the Start-menu scan that turns shortcuts into program-table entries. Each test builds real
 * shortcut files under a fresh temporary root, using the four Programs folders below it. It then
 * runs ScanStartMenu on that root through the ScanTest fixture and compares the table, read out as
 * a GBK map, with what is expected. Shortcuts are written either by the shell link object or byte
 * for byte, and Build checks that ResolveShortcut reads each target back before any scan runs.
 * Later tests swap the find-first function to mimic older systems, and others check the helpers
 * for file names, the Windows folder and settings values on their own.
 */
#include "pages/programscan.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "gbktest.h"
#include "pagesfixture.h"
#include "settings/nametable.h"

namespace {
// Writes a real shell shortcut to target at path.
bool MakeShortcut(const std::wstring& path, const std::wstring& target) {
  // The result is not checked; if COM is unusable, CoCreateInstance fails and the function returns
  // false.
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  // Each later step runs only while ok holds, so any failed step, whether setting the target,
  // getting the persist interface or saving, yields false.
  bool ok = SUCCEEDED(link->SetPath(target.c_str()));
  IPersistFile* file = nullptr;
  if (ok && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    ok = SUCCEEDED(file->Save(path.c_str(), TRUE));
    file->Release();
  } else {
    ok = false;
  }
  // The link is released on every path after it was created, and the persist interface is released
  // before it.
  link->Release();
  return ok;
}

// Copies v's four bytes in host byte order; s must already hold at + 4 bytes, since memcpy does
// not grow the string.
void Put32(std::string& s, size_t at, uint32_t v) { memcpy(&s[at], &v, 4); }

// A shortcut file whose link information holds target as its local path,
// byte for byte: the shell object would make a relative or variable path
// absolute before storing it, so such targets (ASCII) are written directly.
bool WriteStoredShortcut(const std::wstring& path, const std::string& target) {
  // The fixed part is 76 bytes, all zero except what is set below; the 0x4C written at its start
  // equals that same 76.
  std::string b(76, '\0');
  b[0] = 0x4C;
  const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  memcpy(&b[4], clsid, 16);
  Put32(b, 20, 0x2);  // has link information
  Put32(b, 60, SW_SHOWNORMAL);
  // The 17-byte volume block starts with its own length; the field at offset 12 holds 16, the
  // block's last byte, which stays zero.
  std::string volume(0x11, '\0');
  Put32(volume, 0, 0x11);
  Put32(volume, 4, DRIVE_FIXED);
  Put32(volume, 12, 0x10);
  std::string info(0x1C, '\0');
  // The info block has a 0x1C-byte header, then the volume block, then the target, so the local
  // path begins at 0x1C + 0x11 = 45.
  const uint32_t localPath = 0x1C + static_cast<uint32_t>(volume.size());
  // suffix is the offset of the second zero byte after the target: for the 13-byte target
  // tools\rel.exe it is 45 + 13 + 1 = 59.
  const uint32_t suffix = localPath + static_cast<uint32_t>(target.size()) + 1;
  // The first field is the block's total length, suffix + 1; in the example that is 60, which
  // equals 28 + 17 + 13 + 2 once info is assembled.
  Put32(info, 0, suffix + 1);
  Put32(info, 4, 0x1C);
  Put32(info, 8, 1);  // volume and local path
  // Offset 12 points at the volume block placed right after the header, offset 16 at the target
  // and offset 24 at the final zero byte.
  Put32(info, 12, 0x1C);
  Put32(info, 16, localPath);
  Put32(info, 24, suffix);
  info += volume + target + '\0' + '\0';
  // Four zero bytes after the info block end the file.
  b += info + std::string(4, '\0');
  // CREATE_ALWAYS replaces any file already at path, and the write counts only if every byte went
  // out.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, b.data(), static_cast<DWORD>(b.size()), &written, nullptr) && written == b.size();
  CloseHandle(h);
  return ok;
}

void MakeFolders(const std::wstring& path) {
  // Each prefix up to a backslash is created in turn, starting the search at index 3 so the drive
  // root is skipped: for C:\a\b this creates C:\a and then C:\a\b. Failures, such as a folder that
  // already exists, are ignored.
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(path.c_str(), nullptr);
}

// The user name passed to every scan; the two user paths below use the same name.
constexpr wchar_t kUser[] = L"tester";
// The four Programs folders, relative to the test root: one for all users and one for the user,
// each in an English and a Chinese form.
const wchar_t* const kAllUsers = L"\\Documents and Settings\\All Users\\Start Menu\\Programs";
const wchar_t* const kAllUsersCn = L"\\Documents and Settings\\All Users\\「开始」菜单\\程序";
const wchar_t* const kUserPrograms = L"\\Documents and Settings\\tester\\Start Menu\\Programs";
const wchar_t* const kUserProgramsCn = L"\\Documents and Settings\\tester\\「开始」菜单\\程序";

struct Shortcut {
  const wchar_t* programs;  // one of the four Programs folders
  std::wstring relative;    // file below it, may hold one folder
  // The path the shortcut points to, which Build requires ResolveShortcut to return unchanged.
  std::wstring target;
  bool stored = false;  // written byte for byte, not through the shell object
};

// The table's entries, name to path, in GBK as it keeps them.
using Entries = std::map<std::string, std::string>;
// The programs the settings cannot keep, name to path.
using Unstorable = std::map<std::wstring, std::wstring>;

// Copies the table by walking GetFirst/GetNext until the position is null. A null value becomes
// "<null>" because a std::string cannot be built from a null pointer, and the marker then shows up
// in a failed comparison.
Entries TableEntries(const CNameTable& table) {
  Entries out;
  const char* key = nullptr;
  void* value = nullptr;
  for (CNameTable::Position pos = table.GetFirst(); pos;) {
    pos = table.GetNext(pos, &key, &value);
    out[key] = value ? static_cast<const char*>(value) : "<null>";
  }
  return out;
}

class ScanTest : public ::testing::Test {
 protected:
  // Creates each shortcut's parent folder, writes the shortcut and confirms that ResolveShortcut
  // returns exactly the given target, so a wrong entry later points at the scan rather than at the
  // file. An ASSERT failing here ends Build and skips the remaining shortcuts.
  void Build(const std::vector<Shortcut>& shortcuts) {
    for (const Shortcut& s : shortcuts) {
      const std::wstring path = root() + s.programs + L"\\" + s.relative;
      MakeFolders(path.substr(0, path.rfind(L'\\')));
      // Stored shortcuts hold their target as GBK bytes, so only targets that GBK can encode work
      // there.
      ASSERT_TRUE(s.stored ? WriteStoredShortcut(path, ToGbk(s.target)) : MakeShortcut(path, s.target)) << ToGbk(path);
      wchar_t resolved[kPathSize] = {};
      ASSERT_TRUE(ResolveShortcut(path.c_str(), resolved, kPathSize));
      ASSERT_EQ(std::wstring(resolved), s.target) << "the shortcut holds the target as given";
    }
  }
  // Runs one scan on a new table. The unstorable list starts with one entry from before, so a
  // caller can see whether the scan replaced it. When unstorable is given, it receives the list as
  // the scan left it, keyed by name.
  Entries Scan(const wchar_t* systemDirectory, Unstorable* unstorable = nullptr) {
    CNameTable table;
    std::vector<UnstorableProgram> others = {{L"from before", L"C:\\x.exe"}};
    ScanContext ctx;
    ctx.table = &table;
    ctx.unstorable = &others;
    ctx.systemDirectory = systemDirectory;
    EXPECT_TRUE(ScanStartMenu(ctx, kUser, root().c_str()));
    // A successful scan leaves the table at 1024 buckets; a walk refused early leaves 0, as
    // NoDriveLetterMeansNoWalk checks.
    EXPECT_EQ(table.GetBucketCount(), 1024u);
    if (unstorable) {
      unstorable->clear();
      for (const UnstorableProgram& p : others) (*unstorable)[p.name] = p.path;
    }
    return TableEntries(table);
  }
  // Names of the files of a folder in the order the file system lists them.
  std::vector<std::wstring> Listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      // Folders are left out, so only files count toward the order.
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
  }
  // The temporary directory's path is kept in GBK and converted to UTF-16 for the file calls.
  std::wstring root() const { return FromGbk(dir().path()); }
  // Replaces the holder with a new TempDir, so each case in a table starts from an empty root.
  void RemoveTree() { dirHolder_ = std::make_unique<TempDir>(); }
  const TempDir& dir() const { return *dirHolder_; }
  std::unique_ptr<TempDir> dirHolder_ = std::make_unique<TempDir>();
};

TEST_F(ScanTest, WhichShortcutsBecomeEntries) {
  // Each case builds its shortcuts in a fresh root and names the system directory whose drive
  // decides what counts as the Windows folder. A top-level shortcut gives an entry named after the
  // file without .lnk, holding the full target. A folder gives one entry named after the folder,
  // holding the directory, with a trailing backslash, of its first program outside the Windows
  // folder. Documents, help files and pages give nothing, deeper folders are not visited, the
  // all-users entry wins a name clash, and targets with a colon or line break give nothing.
  const struct {
    const char* what;
    std::vector<Shortcut> shortcuts;
    const wchar_t* systemDirectory;
    Entries expected;
  } cases[] = {
      {"program outside the Windows folder", {{kAllUsers, L"Editor.lnk", L"C:\\Apps\\Editor\\editor.exe"}},
       L"C:\\windows\\system32", {{"Editor", "C:\\Apps\\Editor\\editor.exe"}}},
      {"Windows folder on the system drive, any case", {{kAllUsers, L"Note.lnk", L"C:\\WINDOWS\\notepad.exe"}},
       L"C:\\windows\\system32", {}},
      {"Windows folder of another drive", {{kAllUsers, L"Note.lnk", L"C:\\WINDOWS\\notepad.exe"}},
       L"D:\\windows\\system32", {{"Note", "C:\\WINDOWS\\notepad.exe"}}},
      {"upper-case extension", {{kUserPrograms, L"Big.lnk", L"C:\\Apps\\BIG.EXE"}}, L"C:\\windows\\system32",
       {{"Big", "C:\\Apps\\BIG.EXE"}}},
      {"documents, help and pages are no programs",
       {{kAllUsers, L"Doc.lnk", L"C:\\Apps\\readme.txt"},
        {kAllUsers, L"Help.lnk", L"C:\\Apps\\help.chm"},
        {kAllUsers, L"Site.lnk", L"C:\\Apps\\index.htm"}},
       L"C:\\windows\\system32", {}},
      {"help shortcut and program in one folder",
       {{kAllUsers, L"Suite\\A Help.lnk", L"C:\\Apps\\Suite\\help.chm"},
        {kAllUsers, L"Suite\\B Program.lnk", L"C:\\Apps\\Suite\\bin\\suite.exe"}},
       L"C:\\windows\\system32", {{"Suite", "C:\\Apps\\Suite\\bin\\"}}},
      {"a folder whose first program is in the Windows folder",
       {{kAllUsers, L"Tools\\Calc.lnk", L"C:\\windows\\system32\\calc.exe"},
        {kAllUsers, L"Tools\\Tool.lnk", L"C:\\Tools\\tool.exe"}},
       L"C:\\windows\\system32", {{"Tools", "C:\\Tools\\"}}},
      {"nested folder not visited", {{kAllUsers, L"Outer\\Inner\\Deep.lnk", L"C:\\Deep\\deep.exe"}},
       L"C:\\windows\\system32", {}},
      {"same name for all users and the user",
       {{kAllUsers, L"Same.lnk", L"C:\\AllUsers\\same.exe"}, {kUserPrograms, L"Same.lnk", L"C:\\User\\same.exe"}},
       L"C:\\windows\\system32", {{"Same", "C:\\AllUsers\\same.exe"}}},
      {"dots in the shortcut's name", {{kAllUsers, L"Readme 1.2.lnk", L"C:\\R\\reader.exe"}}, L"C:\\windows\\system32",
       {{"Readme 1.2", "C:\\R\\reader.exe"}}},
      {"Chinese folder names", {{kAllUsersCn, L"甲.lnk", L"C:\\Cn\\a.exe"}, {kUserProgramsCn, L"乙.lnk", L"C:\\Cn\\b.exe"}},
       L"C:\\windows\\system32", {{"甲", "C:\\Cn\\a.exe"}, {"乙", "C:\\Cn\\b.exe"}}},
      {"colon in the target", {{kAllUsers, L"Forged.lnk", L"C:\\Apps\\x Enable time limit:1\\a.exe"}},
       L"C:\\windows\\system32", {}},
      {"line break in the target",
       {{kAllUsers, L"Forged.lnk", L"C:\\Apps\\x\r\nEnable time limit\\a.exe", true},
        {kAllUsers, L"Forged2.lnk", L"C:\\Apps\\x\nb.exe", true},
        {kAllUsers, L"Forged3.lnk", L"C:\\Apps\\x\rb.exe", true}},
       L"C:\\windows\\system32", {}},
      {"forged target in a folder: the next program counts",
       {{kAllUsers, L"Kit\\A.lnk", L"C:\\Kit\\a:b\\a.exe"}, {kAllUsers, L"Kit\\B.lnk", L"C:\\Kit\\b.exe"}},
       L"C:\\windows\\system32", {{"Kit", "C:\\Kit\\"}}},
      {"variable in the target stays unexpanded",
       {{kAllUsers, L"Pad.lnk", L"%SystemRoot%\\notepad.exe", true}}, L"C:\\windows\\system32",
       {{"Pad", "%SystemRoot%\\notepad.exe"}}},
      {"a stored path that is not the shell's absolute form",
       {{kUserPrograms, L"Rel.lnk", L"tools\\rel.exe", true}}, L"C:\\windows\\system32",
       {{"Rel", "tools\\rel.exe"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // RemoveTree runs before Build so one case's shortcuts never reach the next case's scan.
    RemoveTree();
    Build(c.shortcuts);
    EXPECT_EQ(Scan(c.systemDirectory), c.expected);
  }
}

// Names and paths are read in UTF-16: what GBK holds goes to the table in
// GBK; what it cannot is kept apart, whole, and never reaches the table.
// (Wine's shell link object stores a target in the ANSI code page only, so
// a target beyond ASCII cannot be made here under every code page; the
// names cover the rule.)
TEST_F(ScanTest, NamesGbkCannotHoldAreListedApartNeverGarbled) {
  // A Korean name, an emoji name and a Korean folder cannot be held in GBK; the Chinese-folder
  // name and the plain name can.
  Build({{kAllUsers, L"\uAC8C\uC784.lnk", L"C:\\Games\\game.exe"},                 // Korean name
         {kAllUsers, L"Chat \U0001F600.lnk", L"C:\\Chat\\chat.exe"},                 // emoji in the name
         {kUserPrograms, L"\uC2A4\uC704\\Tool.lnk", L"C:\\Suite\\tool.exe"},       // Korean Start-menu folder
         {kAllUsersCn, L"游戏.lnk", L"C:\\Games\\youxi.exe"},                         // Chinese: stored in GBK
         {kAllUsers, L"Plain.lnk", L"C:\\Apps\\plain.exe"}});
  Unstorable unstorable;
  // Only the two names GBK can hold reach the table. The others appear in the unstorable list in
  // UTF-16, where the folder entry again holds the program's directory with a trailing backslash,
  // and the entry Scan seeded is gone.
  EXPECT_EQ(Scan(L"C:\\windows\\system32", &unstorable),
            (Entries{{"\xD3\xCE\xCF\xB7", "C:\\Games\\youxi.exe"}, {"Plain", "C:\\Apps\\plain.exe"}}));
  EXPECT_EQ(unstorable, (Unstorable{{L"\uAC8C\uC784", L"C:\\Games\\game.exe"},
                                    {L"Chat \U0001F600", L"C:\\Chat\\chat.exe"},
                                    {L"\uC2A4\uC704", L"C:\\Suite\\"}}))
      << "an earlier scan's list is replaced, not added to";
}

// The find-first call as systems of two ages answer it, every call kept.
struct FindCall {
  FINDEX_INFO_LEVELS level;
  DWORD flags;
};
// Filled by both hooks in call order and cleared before each system is tried.
std::vector<FindCall> g_findCalls;

// Accepts every form, like a system with the fast listing, and passes the call on unchanged after
// recording it.
HANDLE WINAPI FindAsWindows7(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op,
                             LPVOID filter, DWORD flags) {
  g_findCalls.push_back({level, flags});
  return FindFirstFileExW(pattern, level, data, op, filter, flags);
}

// Vista and XP know neither the basic level nor the large fetch.
HANDLE WINAPI FindAsVista(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op, LPVOID filter,
                          DWORD flags) {
  g_findCalls.push_back({level, flags});
  // Any level other than the standard one, or any flag, is refused as an invalid parameter, which
  // the scan must treat as a cue to retry in the plain form.
  if (level != FindExInfoStandard || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return FindFirstFileExW(pattern, level, data, op, filter, flags);
}

TEST_F(ScanTest, ListsFoldersOnSystemsWithAndWithoutTheFastListing) {
  Build({{kAllUsers, L"Editor.lnk", L"C:\\Apps\\editor.exe"},
         {kAllUsers, L"Suite\\Suite.lnk", L"C:\\Suite\\bin\\suite.exe"},
         {kUserProgramsCn, L"乙.lnk", L"C:\\Cn\\b.exe"}});
  const struct {
    const char* what;
    FindFirstFileExFunc find;
    bool plainListing;  // the plain form is asked for
  } systems[] = {{"Windows 7 and later: the fast listing only", FindAsWindows7, false},
                 {"before Windows 7: the plain listing after the refusal", FindAsVista, true}};
  for (const auto& system : systems) {
    SCOPED_TRACE(system.what);
    g_findCalls.clear();
    // The hook is installed only around the scan and removed before any ASSERT, so a failing case
    // cannot leave later scans going through it.
    SetFindFirstFileEx(system.find);
    const Entries got = Scan(L"C:\\windows\\system32");
    SetFindFirstFileEx(nullptr);
    EXPECT_EQ(got, (Entries{{"Editor", "C:\\Apps\\editor.exe"}, {"Suite", "C:\\Suite\\bin\\"},
                            {"乙", "C:\\Cn\\b.exe"}}));
    ASSERT_FALSE(g_findCalls.empty());
    EXPECT_EQ(g_findCalls[0].level, FindExInfoBasic) << "the fast form is tried first";
    EXPECT_EQ(g_findCalls[0].flags, static_cast<DWORD>(FIND_FIRST_EX_LARGE_FETCH));
    // Two of the Programs folders are never built here, so the Windows 7 case also shows that a
    // missing folder does not cause the plain retry.
    const bool plain = std::any_of(g_findCalls.begin(), g_findCalls.end(),
                                   [](const FindCall& c) { return c.level == FindExInfoStandard && c.flags == 0; });
    EXPECT_EQ(plain, system.plainListing) << "the plain form only after a refusal, not for a missing folder";
  }
}

TEST_F(ScanTest, TwoProgramsInAFolderGiveOneEntryForTheFirstListed) {
  Build({{kAllUsers, L"Pair\\One.lnk", L"C:\\P1\\one.exe"}, {kAllUsers, L"Pair\\Two.lnk", L"C:\\P2\\two.exe"}});
  // The listing order is read first because the expected directory depends on which shortcut the
  // file system yields first.
  const std::vector<std::wstring> order = Listing(root() + kAllUsers + L"\\Pair");
  ASSERT_EQ(order.size(), 2u);
  const Entries got = Scan(L"C:\\windows\\system32");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->first, "Pair");
  // The entry is keyed by the folder and holds the first listed program's directory with a
  // trailing backslash.
  EXPECT_EQ(got.begin()->second, order[0] == L"One.lnk" ? "C:\\P1\\" : "C:\\P2\\");
}

TEST_F(ScanTest, AFileWithoutADotIsNoShortcut) {
  Build({{kAllUsers, L"Real.lnk", L"C:\\Apps\\real.exe"}});
  const std::wstring folder = root() + kAllUsers;
  // Copies of the same working shortcut, one with no dot and one with another extension, show that
  // the file name decides, not the content; TRUE makes a copy fail if the file already exists.
  ASSERT_TRUE(CopyFileW((folder + L"\\Real.lnk").c_str(), (folder + L"\\Plain").c_str(), TRUE));
  ASSERT_TRUE(CopyFileW((folder + L"\\Real.lnk").c_str(), (folder + L"\\Other.txt").c_str(), TRUE));
  EXPECT_EQ(Scan(L"C:\\windows\\system32"), (Entries{{"Real", "C:\\Apps\\real.exe"}}));
}

TEST_F(ScanTest, NoDriveLetterMeansNoWalk) {
  Build({{kAllUsers, L"Editor.lnk", L"C:\\Apps\\editor.exe"}});
  CNameTable table;
  ScanContext ctx;
  ctx.table = &table;
  // A system directory without a drive letter makes ScanStartMenu return false before it sets up
  // the table, leaving the table with no buckets and no entries.
  ctx.systemDirectory = L"\\\\server\\share\\system32";
  EXPECT_FALSE(ScanStartMenu(ctx, kUser, root().c_str()));
  EXPECT_EQ(table.GetBucketCount(), 0u);
  EXPECT_EQ(table.GetCount(), 0);
}

TEST_F(ScanTest, AStoppedScanInsertsNothing) {
  Build({{kAllUsers, L"Editor.lnk", L"C:\\Apps\\editor.exe"}, {kAllUsers, L"Suite\\S.lnk", L"C:\\S\\s.exe"}});
  CNameTable table;
  // The stop flag is already set when the scan starts; the result is not checked, only that
  // nothing was inserted.
  std::atomic<bool> stop{true};
  ScanContext ctx;
  ctx.table = &table;
  ctx.systemDirectory = L"C:\\windows\\system32";
  ctx.stop = &stop;
  ScanStartMenu(ctx, kUser, root().c_str());
  EXPECT_EQ(table.GetCount(), 0);
}

TEST(ScanHelpers, SplitFileName) {
  // The split is at the last dot and the extension comes back in lower case; a dot in a folder
  // name still counts, as the last case shows.
  const struct {
    const wchar_t* name;
    const wchar_t* extension;
    const wchar_t* base;
  } cases[] = {
      {L"Editor.lnk", L"lnk", L"Editor"},  {L"Readme 1.2.lnk", L"lnk", L"Readme 1.2"},
      {L"PROG.EXE", L"exe", L"PROG"},      {L"noext", L"", L"noext"},
      {L"trailing.", L"", L"trailing"},    {L".lnk", L"lnk", L""},
      {L"C:\\a.b\\prog", L"b\\prog", L"C:\\a"},
  };
  for (const auto& c : cases) {
    // Both outputs start non-empty, so the cases show that each one is overwritten, even with an
    // empty string.
    std::wstring extension = L"x", base = L"y";
    SplitFileName(c.name, extension, base);
    EXPECT_EQ(extension, c.extension) << c.name;
    EXPECT_EQ(base, c.base) << c.name;
  }
}

TEST(ScanHelpers, IsUnderWindowsFolder) {
  // The system directory's drive decides which Windows folder counts. In these cases the match
  // ignores case, needs a backslash after windows, accepts no other folder name, may sit anywhere
  // in the path and does not expand variables.
  const struct {
    const wchar_t* path;
    const wchar_t* systemDirectory;
    bool expected;
  } cases[] = {
      {L"C:\\WINDOWS\\notepad.exe", L"C:\\windows\\system32", true},
      {L"c:\\Windows\\System32\\calc.exe", L"C:\\WINDOWS\\system32", true},
      {L"C:\\WINDOWS\\notepad.exe", L"D:\\windows\\system32", false},
      {L"D:\\Windows\\x.exe", L"d:\\windows\\system32", true},
      {L"C:\\Windowsx\\a.exe", L"C:\\windows\\system32", false},
      {L"C:\\WinNT\\a.exe", L"C:\\winnt\\system32", false},  // only L"windows" counts
      {L"E:\\mirror\\c:\\windows\\a.exe", L"C:\\windows\\system32", true},  // anywhere in the path
      {L"%SystemRoot%\\notepad.exe", L"C:\\windows\\system32", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsUnderWindowsFolder(c.path, c.systemDirectory), c.expected) << c.path << L" on " << c.systemDirectory;
}

TEST(ScanHelpers, OnlyValuesThatCannotForgeALine) {
  // A value passes only if it has no carriage return, line feed or colon, any of which lets a
  // value forge a settings line as the cases do; backslashes, spaces and percent signs pass.
  const struct {
    const wchar_t* text;
    bool safe;
  } cases[] = {
      {L"C:\\Apps\\a.exe", true},
      {L"Readme 1.2", true},
      {L"\\\\server\\share\\a.exe", true},
      {L"%SystemRoot%\\a.exe", true},
      {L"C:\\a\r\nEnable time limit:1\\b.exe", false},
      {L"name\nprogram name:x", false},
      {L"name\rx", false},
      {L"C:\\a:b.exe", false},
      {L":C\\a.exe", false},
      {L"Enable log:1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeSettingsValue(c.text), c.safe) << c.text;
}

TEST(ScanHelpers, ResolveShortcutFailsOnWhatIsNoShortcut) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("bad.lnk"), "not a shortcut"));
  // The buffer starts with text so a failing call has something to leave in place; only the return
  // values are checked.
  wchar_t target[kPathSize] = L"untouched";
  EXPECT_FALSE(ResolveShortcut(FromGbk(dir.file("bad.lnk")).c_str(), target, kPathSize));
  EXPECT_FALSE(ResolveShortcut(FromGbk(dir.file("missing.lnk")).c_str(), target, kPathSize));
}
}  // namespace
