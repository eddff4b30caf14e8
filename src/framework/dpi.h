// The sizes of what the program draws or places itself follow the DPI of
// the window they are in: 96 is 100 %, 144 is 150 %, 192 is 200 %. The
// program is per-monitor aware (its manifest), so a window moved to a
// screen of another scaling is told the new DPI (WM_DPICHANGED) and draws
// itself again at it rather than being stretched by the system.
#pragma once
#include <windows.h>

constexpr UINT kBaseDpi = 96;

// Sent by a top-level dialog once its DPI has changed and the system has
// scaled its template, to itself and to every window inside it, so each
// lays out and draws its own parts again; wParam is the new DPI.
constexpr UINT WM_MG_DPICHANGED = WM_APP + 0x347;

// The DPI of the window: what the last WM_DPICHANGED of its top-level
// window said, else what the system says of the window (Windows 10), else
// the screen's.
UINT WindowDpi(HWND hwnd);
// The screen's DPI as the system gives it to this program.
UINT SystemDpi();
// Keeps the DPI of a top-level window for WindowDpi; 0 forgets it.
void NoteWindowDpi(HWND top, UINT dpi);

// value (a size at 100 %) at dpi, rounded.
inline int ScaleToDpi(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kBaseDpi)); }
// A system metric (SM_CXSMICON, ...) at dpi.
int MetricForDpi(int index, UINT dpi);

// Pictures come drawn at 100, 150 and 200 %: the one for dpi (the largest
// that is not much larger than dpi asks for: 125 % gets the 100 % one
// rather than a blurred one).
enum class PictureScale { k100, k150, k200 };
PictureScale PictureScaleFor(UINT dpi);
UINT PictureFor(UINT dpi, UINT id100, UINT id150, UINT id200);

// An icon resource of this module at size100 scaled to dpi; the icon holds
// images at those sizes, so the system picks one rather than stretching.
// The caller destroys it.
HICON LoadIconForDpi(UINT id, int size100, UINT dpi);

// WM_MG_DPICHANGED to top and to every window inside it.
void SendDpiChange(HWND top, UINT dpi);
