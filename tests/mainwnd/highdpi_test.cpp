// What the program brings for high DPI in its resources: its pictures at
// 100, 150 and 200 %, as the windows load them (each size drawn, not left to
// the system to stretch), and the manifest's DPI awareness.
#include <windows.h>

#include <gtest/gtest.h>

#include "resource.h"

namespace {

HMODULE Self() { return ::GetModuleHandleW(nullptr); }

struct Bitmap {
  int width = 0, height = 0;
  COLORREF corner = CLR_INVALID;
};

Bitmap LoadBitmapAt(UINT id) {
  Bitmap out;
  // Without LR_LOADMAP3DCOLORS: the corner keeps the colour drawn.
  HBITMAP bmp = static_cast<HBITMAP>(::LoadImageW(Self(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
  if (!bmp) return out;
  BITMAP info = {};
  if (::GetObjectW(bmp, sizeof info, &info)) {
    out.width = info.bmWidth;
    out.height = info.bmHeight;
  }
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, bmp);
  out.corner = ::GetPixel(dc, 0, 0);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DeleteObject(bmp);
  return out;
}

// The toolbar's layout resource: button width, height and image count.
struct Layout {
  bool found = false;
  int width = 0, height = 0, images = 0;
};

Layout LoadLayout(UINT id) {
  Layout out;
  HRSRC res = ::FindResourceW(Self(), MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(241));
  if (!res) return out;
  const DWORD size = ::SizeofResource(Self(), res);
  const WORD* data = static_cast<const WORD*>(::LockResource(::LoadResource(Self(), res)));
  if (!data || size < 8 || data[0] != 1 || size < 8u + 2u * data[3]) return out;
  out.found = true;
  out.width = data[1];
  out.height = data[2];
  for (WORD i = 0; i < data[3]; ++i)
    if (data[4 + i]) ++out.images;
  return out;
}

struct Scaled {
  UINT id100, id150, id200;
};

TEST(HighDpiResources, BitmapsComeAtEachScaleDrawnToSize) {
  const Scaled bitmaps[] = {{IDR_TOOLBAR, IDR_TOOLBAR_150, IDR_TOOLBAR_200},
                            {IDB_TEXTURE, IDB_TEXTURE_150, IDB_TEXTURE_200}};
  for (const Scaled& b : bitmaps) {
    SCOPED_TRACE(b.id100);
    const Bitmap at100 = LoadBitmapAt(b.id100), at150 = LoadBitmapAt(b.id150), at200 = LoadBitmapAt(b.id200);
    ASSERT_GT(at100.width, 0);
    ASSERT_GT(at100.height, 0);
    EXPECT_EQ(at150.width, at100.width * 3 / 2);
    EXPECT_EQ(at150.height, at100.height * 3 / 2);
    EXPECT_EQ(at200.width, at100.width * 2);
    EXPECT_EQ(at200.height, at100.height * 2);
  }
}

TEST(HighDpiResources, ToolbarLayoutMatchesItsBitmapAtEachScale) {
  const struct {
    UINT id;
    int button;
  } sizes[] = {{IDR_TOOLBAR, 16}, {IDR_TOOLBAR_150, 24}, {IDR_TOOLBAR_200, 32}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.id);
    const Layout layout = LoadLayout(s.id);
    ASSERT_TRUE(layout.found);
    EXPECT_EQ(layout.width, s.button);
    EXPECT_EQ(layout.height, s.button);
    // The toolbar cuts its bitmap into the layout's buttons side by side.
    const Bitmap bmp = LoadBitmapAt(s.id);
    EXPECT_EQ(bmp.width, layout.width * layout.images);
    EXPECT_EQ(bmp.height, layout.height);
    // The toolbar's loader turns this grey into the button face.
    EXPECT_EQ(bmp.corner, RGB(192, 192, 192));
  }
}

// The width and height of the image the system picks from the icon group id
// for a size; 0 when it finds none.
SIZE IconImageFor(UINT id, int size) {
  SIZE out = {0, 0};
  HRSRC group = ::FindResourceW(Self(), MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  if (!group) return out;
  auto* dir = static_cast<BYTE*>(::LockResource(::LoadResource(Self(), group)));
  if (!dir) return out;
  const int image = ::LookupIconIdFromDirectoryEx(dir, TRUE, size, size, LR_DEFAULTCOLOR);
  HRSRC res = image ? ::FindResourceW(Self(), MAKEINTRESOURCEW(image), MAKEINTRESOURCEW(3)) : nullptr;  // RT_ICON
  if (!res || ::SizeofResource(Self(), res) < sizeof(BITMAPINFOHEADER)) return out;
  const auto* info = static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(Self(), res)));
  if (!info) return out;
  out.cx = info->biWidth;
  out.cy = info->biHeight / 2;  // colour and mask
  return out;
}

TEST(HighDpiResources, IconsHoldAnImageForEachSizeTheyAreShownAt) {
  // Small icons are shown at 16 px at 100 %, large ones at 32 px; the window's
  // icon is both (title bar, tray; Alt+Tab, the dialogs' icon).
  const struct {
    UINT id;
    int size100;
  } uses[] = {{IDR_MAINFRAME, 16}, {IDR_MAINFRAME, 32}, {IDI_PROGRAM, 16}, {IDI_ARROW_RIGHT, 32}, {IDI_ACCOUNTS, 32}};
  for (const auto& use : uses) {
    for (int percent : {100, 125, 150, 200}) {
      const int size = use.size100 * percent / 100;
      SCOPED_TRACE(testing::Message() << "icon " << use.id << " at " << size << " px");
      const SIZE got = IconImageFor(use.id, size);
      EXPECT_EQ(got.cx, size);
      EXPECT_EQ(got.cy, size);
    }
  }
}

// The manifest makes the program per-monitor aware, with the older setting
// for systems that know only that one.
TEST(HighDpiResources, ManifestAsksForPerMonitorAwareness) {
  using QuerySettings = BOOL(WINAPI*)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
  auto query = reinterpret_cast<QuerySettings>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "QueryActCtxSettingsW")));
  ASSERT_NE(query, nullptr);
  const struct {
    const wchar_t* ns;
    const wchar_t* name;
    const wchar_t* want;
  } settings[] = {
      {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", L"PerMonitorV2, PerMonitor"},
      {L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", L"true/pm"},
  };
  for (const auto& s : settings) {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    // No context handle: the process's own, from the module's manifest.
    EXPECT_TRUE(query(0, nullptr, s.ns, s.name, value, 64, &written)) << s.name;
    EXPECT_STREQ(value, s.want);
  }
  // And the system acts on it: the process is per-monitor aware.
  using ThreadContext = HANDLE(WINAPI*)();
  using AwarenessOf = int(WINAPI*)(HANDLE);
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  auto context = reinterpret_cast<ThreadContext>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto awareness = reinterpret_cast<AwarenessOf>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_NE(context, nullptr);
  ASSERT_NE(awareness, nullptr);
  EXPECT_EQ(awareness(context()), 2);  // DPI_AWARENESS_PER_MONITOR_AWARE
}

}  // namespace
