// Libraries loaded by name come from the system directory, never from the
// program's folder or the current folder.
#include <gtest/gtest.h>

#include <string>

#include "framework/systemlibrary.h"
#include "plantedlibrary.h"
#include "provider/realcatalogue.h"

namespace {

// The test expects every loader to return null for this name, so a non-null module could only be a
// planted copy.
const wchar_t kPlantedName[] = L"mgplanted-sys.dll";

// One way of loading a library by name, with a label; every parameterised test below runs once per
// entry of kLoaders.
struct Loader {
  const char* what;
  HMODULE (*load)(const wchar_t*);
};

// The narrow form, for ASCII names, goes the same way as the search.
HMODULE LoadByNarrowName(const wchar_t* name) {
  // A null name stays null, so the narrow overload gets the same missing-name input as the wide
  // ones.
  if (!name) return LoadSystemLibrary(static_cast<const char*>(nullptr));
  std::string narrow;
  // Each wide character is cut to one byte, which keeps ASCII names unchanged; names beyond ASCII
  // are tested on their own in RefusesANameBeyondAscii.
  for (const wchar_t* p = name; *p; ++p) narrow += static_cast<char>(*p);
  return LoadSystemLibrary(narrow.c_str());
}

// The static_cast picks the wide overload of LoadSystemLibrary out of the overload set, since a
// narrow form exists too.
const Loader kLoaders[] = {{"search", static_cast<HMODULE (*)(const wchar_t*)>(LoadSystemLibrary)},
                           {"full path", LoadSystemLibraryByPath},
                           {"narrow name", LoadByNarrowName}};

// The index follows the order of kLoaders and must be below its three entries; these names have no
// spaces, unlike the labels, because they become part of gtest test names.
std::string LoaderName(size_t index) {
  static const char* const kNames[] = {"Search", "FullPath", "NarrowName"};
  return kNames[index];
}

class SystemLibraryTest : public ::testing::TestWithParam<Loader> {};

TEST_P(SystemLibraryTest, NeverTakesAPlantedCopy) {
  // Unless ok() holds, a null load result would prove nothing, so the test stops there.
  PlantedLibraries planted({"mgplanted-sys.dll", "sporder.dll"});
  ASSERT_TRUE(planted.ok());
  for (const wchar_t* name : {kPlantedName, L"sporder.dll"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    HMODULE module = GetParam().load(name);
    EXPECT_EQ(nullptr, module);
    // A wrongly loaded module is freed so it does not stay in the process for the checks that
    // follow.
    if (module) ::FreeLibrary(module);
  }
  // Checks the whole process, not just the returned handles, for any planted copy.
  EXPECT_FALSE(planted.AnyLoaded());
}

TEST_P(SystemLibraryTest, LoadsTheSystemDirectorysCopy) {
  PlantedLibraries planted({"ws2help-none.dll"});  // the current folder moved elsewhere as well
  HMODULE module = GetParam().load(L"ws2_32.dll");
  ASSERT_NE(nullptr, module);
  // FromSystemDirectory takes an address inside the module and tells whether it lies in the system
  // directory's copy.
  EXPECT_TRUE(PlantedLibraries::FromSystemDirectory(reinterpret_cast<const void*>(module)));
  ::FreeLibrary(module);
}

TEST_P(SystemLibraryTest, RefusesAnythingButABareName) {
  // Empty, parent-relative, dot-relative, absolute, forward-slash and drive-relative names must
  // all be refused; only a bare file name may load.
  for (const wchar_t* name : {L"", L"..\\ws2_32.dll", L".\\ws2_32.dll", L"C:\\windows\\system32\\ws2_32.dll",
                              L"system32/ws2_32.dll", L"C:ws2_32.dll"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    EXPECT_EQ(nullptr, GetParam().load(name));
  }
  EXPECT_EQ(nullptr, GetParam().load(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Ways, SystemLibraryTest, ::testing::ValuesIn(kLoaders),
                         [](const ::testing::TestParamInfo<Loader>& info) { return LoaderName(info.index); });

TEST(SystemLibraryNarrowTest, RefusesANameBeyondAscii) {
  // The last error is cleared first, so the check below sees what this call set rather than an
  // older value.
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadSystemLibrary("ws2_32\xB5\xE7.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// A planted provider-order library would run its code with administrator rights.
TEST(ProviderOrderLookupTest, IgnoresAPlantedProviderOrderLibrary) {
  PlantedLibraries planted({"sporder.dll"});
  ASSERT_TRUE(planted.ok());
  // The lookup must neither load the planted sporder.dll nor return an address outside the system
  // directory.
  FARPROC fn = FindProviderOrderFunction("WSCWriteProviderOrder");
  EXPECT_FALSE(planted.AnyLoaded());
  // AnyLoaded is checked before this ASSERT so a planted load is still reported when no function
  // is found.
  ASSERT_NE(nullptr, fn);
  EXPECT_TRUE(PlantedLibraries::FromSystemDirectory(reinterpret_cast<const void*>(fn)));
}

}  // namespace
