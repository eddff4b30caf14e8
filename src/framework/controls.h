// Thin wrappers over the common controls the dialogs bind to.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/wnd.h"

// A push button, check box or radio button, whose owner-drawn form paints through DrawItem.
class CButton : public CWnd {
 public:
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int state) const { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  // The low word of the window style holds the button type bits.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  // redraw goes as lParam; nonzero repaints at once.
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) const { SendMessage(BM_SETSTYLE, style, redraw); }
  // Owner-drawn buttons paint here; the parent reflects WM_DRAWITEM to it.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  // Turns the WM_DRAWITEM the parent reflects into a DrawItem call.
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CEdit : public CWnd {
 public:
  // start 0 with end -1 selects all the text.
  void SetSel(int start, int end) const { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
};

class CStatic : public CWnd {};

class CComboBox : public CWnd {
 public:
  // Returns the new item's index; in a sorted combo box that need not be the last one.
  int AddString(const wchar_t* s) const { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  // Starting at -1 searches the whole list; CB_ERR when absent.
  int FindStringExact(const wchar_t* s) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(s)));
  }
  void ResetContent() const { SendMessage(CB_RESETCONTENT); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  // An index of -1 clears the selection.
  int SetCurSel(int i) const { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
  LRESULT GetItemData(int i) const { return SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i)); }
  void SetItemData(int i, LPARAM data) const { SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), data); }
};

class CListBox : public CWnd {
 public:
  int AddString(const wchar_t* s) const { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  int DeleteString(int i) const { return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(i))); }
  void ResetContent() const { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  // An item's text; empty for an index out of range or a text over 1023 characters.
  std::wstring GetText(int i) const;
  int FindStringExact(const wchar_t* s) const {
    return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(s)));
  }
  // Positive means selected; LB_ERR for a bad index gives FALSE.
  BOOL GetSel(int i) const { return SendMessage(LB_GETSEL, static_cast<WPARAM>(i)) > 0; }
  // Of a list with one selection.
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  int SetCurSel(int i) const { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
  LRESULT GetItemData(int i) const { return SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i)); }
  void SetItemData(int i, LPARAM data) const { SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), data); }
  // For a multiple-selection list. Unlike the other list-box messages, the flag goes in wParam and
  // the index in lParam; index -1 applies to every item.
  int SetSel(int i, BOOL select = TRUE) const { return static_cast<int>(SendMessage(LB_SETSEL, select, i)); }
};

// A list-view addressed by item index and by column as sub-item number, with check boxes kept as
// state images.
class CListCtrl : public CWnd {
 public:
  int InsertColumn(int col, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1) const;
  int InsertItem(int item, const wchar_t* text, int image = -1) const;
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  // Text of an item's column, cut to cap - 1 characters; returns its length.
  int GetItemText(int item, int sub, wchar_t* buf, int cap) const;
  std::wstring GetItemText(int item, int sub) const;
  BOOL GetCheck(int item) const;
  BOOL SetCheck(int item, BOOL check = TRUE) const;
  // A mask of 0 replaces the whole extended style with style; returns the previous style.
  DWORD SetExtendedStyle(DWORD style) const {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
  }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  // which is LVSIL_NORMAL, LVSIL_SMALL or LVSIL_STATE; returns the list set before.
  HIMAGELIST SetImageList(HIMAGELIST list, int which) const {
    return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list)));
  }
  int HitTest(POINT pt, UINT* flags = nullptr) const;
  BOOL GetItemRect(int item, RECT* r, int code = LVIR_BOUNDS) const;
  BOOL DeleteAllItems() const { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  BOOL SetItemState(int item, UINT state, UINT mask) const;
  UINT GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
  }
  int GetSelectedCount() const { return static_cast<int>(SendMessage(LVM_GETSELECTEDCOUNT)); }
  BOOL SetItemText(int item, int sub, const wchar_t* text) const;
  // Searching from -1 finds the first selected item; -1 when none is selected.
  int GetNextSelected() const { return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); }
};

class CDateTimeCtrl : public CWnd {
 public:
  BOOL SetFormat(const wchar_t* format) const { return static_cast<BOOL>(SendMessage(DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format))); }
  // GDT_VALID requires t to point to a valid time, so this cannot clear the control.
  BOOL SetTime(const SYSTEMTIME* t) const {
    return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(t)));
  }
  // Returns GDT_VALID, or GDT_NONE when a control with a check box is unchecked.
  DWORD GetTime(SYSTEMTIME* t) const { return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(t))); }
};

// Owns an image list handle.
class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  // Copying is deleted, so one handle is never destroyed twice.
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  int Add(HICON icon) const { return ImageList_AddIcon(m_hImageList, icon); }
  // 0 before Create and after DeleteImageList.
  int GetImageCount() const { return m_hImageList ? ImageList_GetImageCount(m_hImageList) : 0; }
  BOOL DeleteImageList();
  // Lets the object go where an HIMAGELIST is wanted, as in SetImageList.
  operator HIMAGELIST() const { return m_hImageList; }

  // Public, so it can be read or replaced directly; the destructor frees whatever it holds at the
  // time.
  HIMAGELIST m_hImageList = nullptr;
};

// Control-bar styles of a toolbar, as the main window asks for them.
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
// CreateEx turns this into TBSTYLE_TOOLTIPS, and CBRS_ALIGN_TOP into CCS_TOP.
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_GRIPPER = 0x00400000;
// The default child-window id CreateEx gives the toolbar.
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;

// A toolbar child window filled from a TOOLBAR resource and its bitmap.
class CToolBar : public CWnd {
 public:
  // Creates the toolbar at zero size; LoadToolBar must follow to add buttons and size it.
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, RECT borders = {0, 0, 0, 0}, UINT id = AFX_IDW_TOOLBAR);
  BOOL LoadToolBar(UINT resourceId);
  int GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }

 private:
  // Replaced on each LoadToolBar and deleted with the toolbar.
  HBITMAP m_bitmap = nullptr;

 public:
  ~CToolBar() override;
};
