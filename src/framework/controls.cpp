/*
 * Out-of-line members of the control wrappers. Each builds the Win32 structure a list-view,
 * toolbar or list-box message expects, sends it to its own window and converts the reply.
 * LoadToolBar reads a TOOLBAR resource of command ids, loads the bitmap of the same id, and
 * numbers images by button position, skipping separators. CImageList and CToolBar each hold one
 * handle, which they free before making another and on destruction.
 */
#include "framework/controls.h"

#include <vector>

BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* pResult) {
  // Only the WM_DRAWITEM the parent reflects is handled; TRUE with *pResult TRUE marks it drawn,
  // and anything else goes back unhandled.
  if (message != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  *pResult = TRUE;
  return TRUE;
}

int CListCtrl::InsertColumn(int col, const wchar_t* heading, int format, int width) const {
  LVCOLUMNW c = {};
  c.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
  c.fmt = format;
  c.pszText = const_cast<wchar_t*>(heading);
  c.iSubItem = col;
  // A negative width leaves LVCF_WIDTH out, so the control picks the width.
  if (width >= 0) {
    c.mask |= LVCF_WIDTH;
    c.cx = width;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, const wchar_t* text, int image) const {
  LVITEMW it = {};
  it.mask = LVIF_TEXT;
  it.iItem = item;
  it.pszText = const_cast<wchar_t*>(text);
  // The default image of -1 leaves LVIF_IMAGE out.
  if (image >= 0) {
    it.mask |= LVIF_IMAGE;
    it.iImage = image;
  }
  return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
}

int CListCtrl::GetItemText(int item, int sub, wchar_t* buf, int cap) const {
  if (cap <= 0) return 0;
  // Emptied first, so buf holds a string even when the control copies nothing.
  buf[0] = L'\0';
  LVITEMW it = {};
  it.iSubItem = sub;
  it.pszText = buf;
  it.cchTextMax = cap;
  int n = static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
  // Terminates at the last slot whatever the control wrote.
  buf[cap - 1] = L'\0';
  return n;
}

std::wstring CListCtrl::GetItemText(int item, int sub) const {
  // Text over 1023 characters comes back cut to 1023.
  std::vector<wchar_t> buf(1024);
  GetItemText(item, sub, buf.data(), static_cast<int>(buf.size()));
  return buf.data();
}

BOOL CListCtrl::GetCheck(int item) const {
  UINT state = GetItemState(item, LVIS_STATEIMAGEMASK);
  // The state image index sits in bits 12 to 15, where SetCheck writes 1 for unchecked and 2 for
  // checked. State 0x2000 gives 2 - 1 == 1, which is TRUE; state 0 wraps and gives FALSE.
  return ((state >> 12) - 1) == 1;
}

BOOL CListCtrl::SetCheck(int item, BOOL check) const {
  // Only the state-image bits change, because of the mask.
  return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) const {
  LVITEMW it = {};
  it.state = state;
  it.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

int CListCtrl::HitTest(POINT pt, UINT* flags) const {
  LVHITTESTINFO info = {};
  info.pt = pt;
  // Returns the item under the point, or -1; flags, when given, receives where the point fell.
  int index = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  if (flags) *flags = info.flags;
  return index;
}

BOOL CListCtrl::GetItemRect(int item, RECT* r, int code) const {
  // LVM_GETITEMRECT reads the LVIR_ code from left on input, then overwrites the whole rectangle.
  r->left = code;
  return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(r)));
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  // Frees any earlier list, so creating again does not leak a handle.
  DeleteImageList();
  m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
  return m_hImageList != nullptr;
}

BOOL CImageList::DeleteImageList() {
  // FALSE when nothing was held, so repeated calls are harmless.
  if (!m_hImageList) return FALSE;
  ImageList_Destroy(m_hImageList);
  m_hImageList = nullptr;
  return TRUE;
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, RECT, UINT id) {
  // Only these window styles pass from the bar style; the CBRS_ bits are translated below.
  DWORD ws = style & (WS_CHILD | WS_VISIBLE | WS_BORDER);
  ws |= ctrlStyle;
  if (style & CBRS_TOOLTIPS) ws |= TBSTYLE_TOOLTIPS;
  if (style & CBRS_ALIGN_TOP) ws |= CCS_TOP;
  ws |= CCS_NODIVIDER;
  HWND h = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, ws, 0, 0, 0, 0, parent->m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  if (!h) return FALSE;
  ::SendMessageW(h, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  return SubclassWindow(h);
}

BOOL CToolBar::LoadToolBar(UINT resourceId) {
  // TOOLBAR resource: version, button width, height, count, then one command id per button (0: separator).
  HINSTANCE inst = ::GetModuleHandleW(nullptr);
  HRSRC res = ::FindResourceW(inst, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(241));
  if (!res) return FALSE;
  HGLOBAL g = ::LoadResource(inst, res);
  const WORD* data = g ? static_cast<const WORD*>(::LockResource(g)) : nullptr;
  DWORD size = ::SizeofResource(inst, res);
  // The header is four WORDs (8 bytes) and only version 1 is read. The count ids must fit after
  // it, so 10 buttons need 28 bytes.
  if (!data || size < 8 || data[0] != 1) return FALSE;
  WORD width = data[1], height = data[2], count = data[3];
  if (size < 8u + 2u * count) return FALSE;
  if (m_bitmap) ::DeleteObject(m_bitmap);  // a toolbar made again, at another DPI
  m_bitmap = static_cast<HBITMAP>(
      ::LoadImageW(inst, MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  if (!m_bitmap) return FALSE;

  // The bitmap strip has images only for real buttons, so separators are not counted.
  int images = 0;
  for (WORD i = 0; i < count; ++i)
    if (data[4 + i]) ++images;
  // Set before the bitmap is added, so the strip is cut into images width pixels wide.
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(width, height));
  TBADDBITMAP add = {nullptr, reinterpret_cast<UINT_PTR>(m_bitmap)};
  SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(images), reinterpret_cast<LPARAM>(&add));

  std::vector<TBBUTTON> buttons(count);
  int image = 0;
  for (WORD i = 0; i < count; ++i) {
    TBBUTTON& b = buttons[i];
    b = {};
    b.idCommand = data[4 + i];
    if (b.idCommand) {
      // Images follow button order, skipping separators, to match the strip.
      b.iBitmap = image++;
      b.fsState = TBSTATE_ENABLED;
      b.fsStyle = BTNS_BUTTON;
    } else {
      b.fsStyle = BTNS_SEP;
    }
  }
  SendMessage(TB_ADDBUTTONSW, count, reinterpret_cast<LPARAM>(buttons.data()));
  // Sizes the bar to its buttons, since CreateEx made it with zero size.
  SendMessage(TB_AUTOSIZE);
  return TRUE;
}

CToolBar::~CToolBar() {
  // The bitmap lives as long as the toolbar and is deleted here or on reload.
  if (m_bitmap) ::DeleteObject(m_bitmap);
}

std::wstring CListBox::GetText(int i) const {
  const LRESULT len = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i));
  // Rejects LB_ERR for a bad index and texts that would overrun the fixed 1024-unit buffer.
  if (len < 0 || len > 1023) return std::wstring();
  wchar_t buf[1024] = {};
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
  return buf;
}

BOOL CListCtrl::SetItemText(int item, int sub, const wchar_t* text) const {
  LVITEMW it = {};
  it.iSubItem = sub;
  it.pszText = const_cast<wchar_t*>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}
