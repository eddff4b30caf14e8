/*
 * Draws a flat, owner-drawn push button in the system button colours, with looks for hover, press,
 * focus and disabled. PreSubclassWindow switches the control to BS_OWNERDRAW after noting whether
 * it was the default button, and WindowProc keeps it owner-drawn and reports the default state
 * itself. Mouse and focus messages set and clear m_bMouseOnButton; DrawItem copies the other state
 * flags from the DRAWITEMSTRUCT, then paints face, frame and caption in that order, each choosing
 * colours from those flags. Pixel sizes are scaled from the window's DPI when drawing, not stored.
 */
#include "controls/btnst.h"

#include <commctrl.h>

#include <cassert>
#include <string>

#include "framework/dpi.h"
#include "framework/gdi.h"

namespace {
// The low bits of a button style that hold its type.
constexpr UINT kTypeBits = 0x1F;

// ExtTextOutW with ETO_OPAQUE and no text fills the rectangle with the background colour without
// making a brush; the previous colour is restored afterwards.
void FillSolid(HDC hdc, const RECT& r, COLORREF colour) {
  COLORREF old = ::SetBkColor(hdc, colour);
  ::ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  ::SetBkColor(hdc, old);
}

// A frame w pixels wide: top and left in one colour, bottom and right in the other.
void Draw3dRect(HDC hdc, const RECT& r, int w, COLORREF topLeft, COLORREF bottomRight) {
  // The top strip stops w short of the right and the left strip stops w short of the bottom, so
  // the bottom-right colour owns those two corners: for r = {0,0,10,10} and w = 1 the top strip is
  // {0,0,9,1}.
  FillSolid(hdc, {r.left, r.top, r.right - w, r.top + w}, topLeft);
  FillSolid(hdc, {r.left, r.top, r.left + w, r.bottom - w}, topLeft);
  FillSolid(hdc, {r.right - w, r.top, r.right, r.bottom}, bottomRight);
  FillSolid(hdc, {r.left, r.bottom - w, r.right, r.bottom}, bottomRight);
}
}  // namespace

// Example: area {0,0,100,30} and measured {0,0,40,16} give dx 30, dy 7 and {30,7,70,23}. Text
// larger than the area gives negative offsets, so it overhangs both sides equally.
RECT CenterCaptionRect(const RECT& area, const RECT& measured) {
  RECT r = measured;
  int dx = ((area.right - area.left) - (measured.right - measured.left)) / 2;
  int dy = ((area.bottom - area.top) - (measured.bottom - measured.top)) / 2;
  ::OffsetRect(&r, dx, dy);
  return r;
}

// Filled here, so GetColor returns system colours even before a window is attached.
CBtnSt::CBtnSt() { LoadSystemColors(); }

int CBtnSt::FrameWidth() const {
  const int w = ScaleToDpi(1, WindowDpi(m_hWnd));
  // The guard keeps the frame at least one pixel wide when scaling gives 0.
  return w > 0 ? w : 1;
}

POINT CBtnSt::PressedOffset() const {
  const UINT dpi = WindowDpi(m_hWnd);
  // Scaled from m_ptPressedOffset on every call, so nothing stored needs updating when the DPI
  // changes.
  return {ScaleToDpi(m_ptPressedOffset.x, dpi), ScaleToDpi(m_ptPressedOffset.y, dpi)};
}

CBtnSt::~CBtnSt() {
  if (m_hToolTip && ::IsWindow(m_hToolTip)) ::DestroyWindow(m_hToolTip);
  m_hToolTip = nullptr;
}

// All three states get the same face and text colours, so on screen they differ only by frame and
// caption offset.
void CBtnSt::LoadSystemColors() {
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
  m_crColors[BTNST_COLOR_BK_IN] = face;
  m_crColors[BTNST_COLOR_FG_IN] = text;
  m_crColors[BTNST_COLOR_BK_OUT] = face;
  m_crColors[BTNST_COLOR_FG_OUT] = text;
  m_crColors[BTNST_COLOR_BK_FOCUS] = face;
  m_crColors[BTNST_COLOR_FG_FOCUS] = text;
}

void CBtnSt::PreSubclassWindow() {
  const UINT style = GetButtonStyle();
  // The default flag must be read now: once the type bits become BS_OWNERDRAW, the style no longer
  // tells whether this was the default button.
  if ((style & kTypeBits) == BS_DEFPUSHBUTTON) m_bIsDefault = true;
  assert((style & kTypeBits) != BS_OWNERDRAW);
  ModifyStyle(kTypeBits, BS_OWNERDRAW, SWP_FRAMECHANGED);
  CButton::PreSubclassWindow();
}

void CBtnSt::EnsureToolTip() {
  // Created on first use from PreTranslateMessage; a failed creation is tried again on the next
  // message.
  if (m_hToolTip || !m_hWnd) return;
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  m_hToolTip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, m_hWnd, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!m_hToolTip) return;
  ::SendMessageW(m_hToolTip, TTM_ACTIVATE, FALSE, 0);
  ::SendMessageW(m_hToolTip, TTM_SETMAXTIPWIDTH, 0, ScaleToDpi(400, WindowDpi(m_hWnd)));
}

BOOL CBtnSt::PreTranslateMessage(MSG* pMsg) {
  EnsureToolTip();
  // Every message reaches the tooltip first, so it sees mouse movement over the button.
  if (m_hToolTip) ::SendMessageW(m_hToolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
  // A fast second click presses the button again instead of double-clicking.
  if (pMsg->message == WM_LBUTTONDBLCLK) pMsg->message = WM_LBUTTONDOWN;
  return CButton::PreTranslateMessage(pMsg);
}

void CBtnSt::CancelHover() {
  // Repaints only when the hover state actually changes.
  if (!m_bMouseOnButton) return;
  m_bMouseOnButton = false;
  Invalidate();
}

void CBtnSt::OnMouseMove(UINT flags, POINT pt) {
  POINT screen = pt;
  ::ClientToScreen(m_hWnd, &screen);
  // WindowFromPoint means hover needs the button to be the window really under the cursor, not one
  // covering it.
  HWND under = ::WindowFromPoint(screen);
  // No hover starts while something is being dragged over the button.
  if ((flags & MK_LBUTTON) && !m_bMouseOnButton) return;
  if (under == m_hWnd) {
    if (!m_bMouseOnButton) {
      m_bMouseOnButton = true;
      Invalidate();
      // TME_LEAVE asks for one WM_MOUSELEAVE, which ends the hover; it is requested only when
      // hover starts.
      TRACKMOUSEEVENT tme = {};
      tme.cbSize = sizeof(tme);
      tme.dwFlags = TME_LEAVE;
      tme.hwndTrack = m_hWnd;
      ::_TrackMouseEvent(&tme);
    }
  } else {
    CancelHover();
  }
}

LRESULT CBtnSt::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: {
      // An owner-drawn button reports no default state, so the flag noted earlier is added for the
      // dialog manager.
      LRESULT code = Default();
      return code | (m_bIsDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    case BM_SETSTYLE: {
      const UINT style = static_cast<UINT>(wParam);
      // Only the two push types change the flag; any other type leaves it as it was.
      if ((style & kTypeBits) == BS_DEFPUSHBUTTON)
        m_bIsDefault = true;
      else if ((style & kTypeBits) == BS_PUSHBUTTON)
        m_bIsDefault = false;
      // The dialog manager moves the default with this; stay owner-drawn.
      return ::DefSubclassProc(m_hWnd, message, (style & ~kTypeBits) | BS_OWNERDRAW, lParam);
    }
    case WM_SYSCOLORCHANGE: {
      LRESULT r = Default();
      LoadSystemColors();
      Invalidate();
      return r;
    }
    // wParam carries the new DPI, and the tip width becomes 400 px at 100 %.
    case WM_MG_DPICHANGED:
      // Frame, offset and tip width are worked out from the DPI when used.
      if (m_hToolTip) ::SendMessageW(m_hToolTip, TTM_SETMAXTIPWIDTH, 0, ScaleToDpi(400, static_cast<UINT>(wParam)));
      Invalidate();
      return 0;
    case WM_MOUSEMOVE: {
      LRESULT r = Default();
      // The short casts keep coordinates signed, so a point left of or above the button stays
      // negative.
      POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      OnMouseMove(static_cast<UINT>(wParam), pt);
      return r;
    }
    case WM_MOUSELEAVE:
      CancelHover();
      return 0;
    case WM_KILLFOCUS:
    case WM_CANCELMODE: {
      LRESULT r = Default();
      CancelHover();
      return r;
    }
    case WM_ACTIVATE: {
      LRESULT r = Default();
      if (LOWORD(wParam) == WA_INACTIVE) CancelHover();
      return r;
    }
    case WM_ENABLE: {
      LRESULT r = Default();
      // On disabling, the focus moves to the next tab item, or to the parent when there is no
      // other, so it does not stay on a window that cannot take input.
      if (!wParam) {
        HWND parent = GetParent();
        HWND next = parent ? ::GetNextDlgTabItem(parent, m_hWnd, FALSE) : nullptr;
        if (next && next != m_hWnd)
          ::SetFocus(next);
        else if (parent)
          ::SetFocus(parent);
        CancelHover();
      }
      return r;
    }
    default:
      return CButton::WindowProc(message, wParam, lParam);
  }
}

BOOL CBtnSt::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      *pResult = reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
      return TRUE;
    case WM_COMMAND:
      // A click gives the button focus, so the focus colours follow the mouse as well as the
      // keyboard.
      if (HIWORD(wParam) == BN_CLICKED) SetFocus();
      return FALSE;  // the parent handles the click as usual
    default:
      return CButton::OnChildNotify(message, wParam, lParam, pResult);
  }
}

void CBtnSt::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  HDC hdc = lpDIS->hDC;
  // PaintFace, PaintFrame and PaintCaption read these flags, so they must be set before those
  // calls.
  m_bIsPressed = (lpDIS->itemState & ODS_SELECTED) != 0;
  m_bIsFocused = (lpDIS->itemState & ODS_FOCUS) != 0;
  m_bIsDisabled = (lpDIS->itemState & ODS_DISABLED) != 0;

  ::SetBkMode(hdc, TRANSPARENT);
  RECT item = lpDIS->rcItem;
  // Face, then frame, then caption, so each paints over the one before.
  PaintFace(hdc, &item);
  PaintFrame(hdc, &item);

  std::wstring title = GetWindowText();
  if (!title.empty()) {
    RECT caption = item;
    PaintCaption(hdc, title.c_str(), &item, &caption, m_bIsPressed, m_bIsDisabled);
  }
  // No focus rectangle: the flat look shows no keyboard focus.
}

DWORD CBtnSt::PaintFace(HDC hdc, const RECT* rect) {
  int index = BTNST_COLOR_BK_OUT;
  // Hover and press share the inside colours; focus counts only when neither holds.
  if (m_bMouseOnButton || m_bIsPressed)
    index = BTNST_COLOR_BK_IN;
  else if (m_bIsFocused)
    index = BTNST_COLOR_BK_FOCUS;
  CBrush brush(m_crColors[index]);
  ::FillRect(hdc, rect, brush);
  return 0;
}

DWORD CBtnSt::PaintFrame(HDC hdc, const RECT* rect) {
  if (!m_bDrawBorder) return 0;
  const int w = FrameWidth();
  // Pressed draws shadow at the top left (sunken) and hover the reverse (raised); a button in
  // neither state gets no frame.
  if (m_bIsPressed)
    Draw3dRect(hdc, *rect, w, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  else if (m_bMouseOnButton)
    Draw3dRect(hdc, *rect, w, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
  return 0;
}

DWORD CBtnSt::PaintCaption(HDC hdc, const wchar_t* title, const RECT*, RECT* caption, BOOL pressed, BOOL disabled) {
  if (pressed) {
    // Applied before measuring, so centring happens in the shifted area and the whole caption
    // moves by the offset, one pixel right and down at 100 %.
    const POINT offset = PressedOffset();
    ::OffsetRect(caption, offset.x, offset.y);
  }

  // area keeps the full rectangle, because DT_CALCRECT replaces caption with the wrapped text's
  // size at the same top-left.
  const RECT area = *caption;
  ::DrawTextW(hdc, title, -1, caption, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
  *caption = CenterCaptionRect(area, *caption);

  ::SetBkMode(hdc, TRANSPARENT);
  if (disabled) {
    // Engraved: a light copy one pixel (at 100 %) down and right under the shadow.
    const int d = FrameWidth();
    ::OffsetRect(caption, d, d);
    ::SetTextColor(hdc, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    ::DrawTextW(hdc, title, -1, caption, DT_WORDBREAK | DT_CENTER);
    ::OffsetRect(caption, -d, -d);
    ::SetTextColor(hdc, ::GetSysColor(COLOR_BTNSHADOW));
    ::DrawTextW(hdc, title, -1, caption, DT_WORDBREAK | DT_CENTER);
  } else {
    int fg = BTNST_COLOR_FG_OUT, bk = BTNST_COLOR_BK_OUT;
    // The same choice as PaintFace, so the caption's background matches the face.
    if (m_bMouseOnButton || m_bIsPressed) {
      fg = BTNST_COLOR_FG_IN;
      bk = BTNST_COLOR_BK_IN;
    } else if (m_bIsFocused) {
      fg = BTNST_COLOR_FG_FOCUS;
      bk = BTNST_COLOR_BK_FOCUS;
    }
    ::SetTextColor(hdc, m_crColors[fg]);
    ::SetBkColor(hdc, m_crColors[bk]);
    ::DrawTextW(hdc, title, -1, caption, DT_WORDBREAK | DT_CENTER);
  }
  return 0;
}
