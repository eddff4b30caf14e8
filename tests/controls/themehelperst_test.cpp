// The visual-styles library comes from the system directory only.
#include <gtest/gtest.h>

#include "controls/themehelperst.h"
#include "plantedlibrary.h"

namespace {

// Libraries named uxtheme.dll and mgplanted-theme.dll are planted. A helper asked for the
// planted-only name must load nothing, the default helper must load, and no planted copy may end
// up in the process.
TEST(ThemeHelperLoadTest, TakesTheSystemsLibraryAndNeverAPlantedOne) {
  PlantedLibraries planted({"uxtheme.dll", "mgplanted-theme.dll"});
  ASSERT_TRUE(planted.ok());
  {
    CThemeHelperSt plantedOnly(L"mgplanted-theme.dll");
    EXPECT_FALSE(plantedOnly.IsLoaded());
    CThemeHelperSt system;
    EXPECT_TRUE(system.IsLoaded());
    EXPECT_FALSE(planted.AnyLoaded());
  }
  // When uxtheme.dll is loaded in this process, its module must come from the system directory.
  HMODULE uxtheme = ::GetModuleHandleA("uxtheme.dll");
  if (uxtheme) {
    EXPECT_TRUE(PlantedLibraries::FromSystemDirectory(reinterpret_cast<const void*>(uxtheme)));
  }
}

}  // namespace
