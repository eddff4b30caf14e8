/*
 * Works out the DPI of a window or the screen and scales sizes, system metrics, pictures and icons
 * to it. A window's DPI comes first from a property on its top-level window that NoteWindowDpi
 * sets, then from user32 functions looked up by name at run time, then from the screen's device
 * context, and last from kBaseDpi. SendDpiChange spreads a new DPI by sending WM_MG_DPICHANGED to
 * a window and then to all its descendants.
 */
#include "framework/dpi.h"

namespace {

const wchar_t kDpiProperty[] = L"Mossgrave.Dpi";

// Functions of newer systems, looked up at run time.
template <typename Fn>
Fn User32Function(const char* name) {
  // GetModuleHandleW takes no reference, so nothing needs freeing; an export the system lacks
  // gives null.
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

UINT SystemDpi() {
  using Fn = UINT(WINAPI*)();
  static const Fn forSystem = User32Function<Fn>("GetDpiForSystem");
  if (forSystem) {
    if (const UINT dpi = forSystem()) return dpi;
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

UINT WindowDpi(HWND hwnd) {
  if (hwnd) {
    HWND top = ::GetAncestor(hwnd, GA_ROOT);
    if (!top) top = hwnd;
    // The DPI is stored as the property's handle value itself, so an absent property reads as 0
    // and falls through to the next source.
    const UINT noted = static_cast<UINT>(reinterpret_cast<UINT_PTR>(::GetPropW(top, kDpiProperty)));
    if (noted) return noted;
    using Fn = UINT(WINAPI*)(HWND);
    static const Fn forWindow = User32Function<Fn>("GetDpiForWindow");
    if (forWindow) {
      if (const UINT dpi = forWindow(hwnd)) return dpi;
    }
  }
  return SystemDpi();
}

void NoteWindowDpi(HWND top, UINT dpi) {
  if (!top) return;
  if (dpi)
    ::SetPropW(top, kDpiProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dpi)));
  else
    ::RemovePropW(top, kDpiProperty);
}

int MetricForDpi(int index, UINT dpi) {
  using Fn = int(WINAPI*)(int, UINT);
  static const Fn forDpi = User32Function<Fn>("GetSystemMetricsForDpi");
  if (forDpi) return forDpi(index, dpi);
  // Older systems answer for the system's DPI.
  return MulDiv(::GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

PictureScale PictureScaleFor(UINT dpi) {
  // Example: 120 (125 %) gets k100, 144 gets k150, 168 (175 %) still gets k150, and 192 gets k200.
  if (dpi < 132) return PictureScale::k100;  // up to 137 %
  if (dpi < 180) return PictureScale::k150;  // up to 187 %
  return PictureScale::k200;
}

UINT PictureFor(UINT dpi, UINT id100, UINT id150, UINT id200) {
  switch (PictureScaleFor(dpi)) {
    case PictureScale::k100: return id100;
    case PictureScale::k150: return id150;
    case PictureScale::k200: return id200;
  }
  return id100;
}

HICON LoadIconForDpi(UINT id, int size100, UINT dpi) {
  const int size = ScaleToDpi(size100, dpi);
  return static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

namespace {
BOOL CALLBACK TellChild(HWND child, LPARAM dpi) {
  ::SendMessageW(child, WM_MG_DPICHANGED, static_cast<WPARAM>(dpi), 0);
  return TRUE;
}
}  // namespace

void SendDpiChange(HWND top, UINT dpi) {
  // The window itself first: a dialog lays out its children before they
  // draw their own parts at the new size.
  ::SendMessageW(top, WM_MG_DPICHANGED, dpi, 0);
  ::EnumChildWindows(top, TellChild, static_cast<LPARAM>(dpi));
}
