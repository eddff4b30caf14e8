/*
 * Runs the accounts page. It joins the computer's account list with the profile book into m_rows,
 * fills the account list, the per-account combo and the profile list from those rows, and writes
 * each edit into the book. Every edit follows the same order: Changing tells the parent, the book
 * is changed, then Changed marks the page, rebuilds the rows and both lists, and tells the parent
 * again. m_book points at m_ownBook, loaded from the settings text, until SetBook points it
 * elsewhere.
 */
#include "pages/accountsdlg.h"

#include <commctrl.h>

#include "accounts/computeraccounts.h"
#include "framework/dpi.h"
#include "framework/msgbox.h"
#include "resource.h"
#include "settings/settings.h"

const wchar_t kAdministratorWarning[] =
    L"“%s”是管理员账户。管理员可以关闭或卸载任何过滤，规则挡不住会这样做的人。"
    L"请给孩子使用标准账户(见说明“给孩子一个标准 Windows 账户”)。\n\n仍要为这个账户设置规则吗?";

namespace {
const wchar_t kProfileLimit[] = L"最多只能有 8 套规则。请先删除一套不用的规则。";
const wchar_t kFirstProfileStays[] =
    L"第一套规则不能删除：旧版本的程序只认得它。可以给它改名，或者把账户都改用其他规则。";
const wchar_t kNoProfileSelected[] = L"请先在左边的列表中选中一套规则。";
const wchar_t kAccountNote[] =
    L"每个 Windows 账户按一套规则过滤。孩子请用标准账户；家长自己的账户可以选“不过滤”。";
const wchar_t kNoAccounts[] = L"无法读取这台电脑的账户列表，下面只列出设置中已有的账户。";

// Replaces each "%s" with value and copies every other character; "a%sb%s" with "x" gives "axbx".
// A lone "%" at the end is copied, because p[1] is then the terminator.
std::wstring Format(const wchar_t* pattern, const std::wstring& value) {
  std::wstring out;
  for (const wchar_t* p = pattern; *p; ++p) {
    if (p[0] == L'%' && p[1] == L's') {
      out += value;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Column widths as shares of the list's width, in hundredths.
constexpr int kColumnShares[] = {24, 28, 14, 34};
}  // namespace

CAccountsDlg::CAccountsDlg() : CSettingsPage(IDD_ACCOUNTS, true) {}

CAccountsDlg::~CAccountsDlg() {
  // The buttons point at the helper; let the window go before the helper does.
  if (m_hWnd) DestroyWindow();
}

void CAccountsDlg::DoDataExchange(CDataExchange* pDX) {
  CSettingsPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_ACCOUNT_LIST, m_accounts);
  DDX_Control(pDX, IDC_ACCOUNT_PROFILE, m_choice);
  DDX_Control(pDX, IDC_PROFILE_LIST, m_profiles);
  DDX_Control(pDX, IDC_PROFILE_NAME, m_name);
  DDX_Control(pDX, IDC_PROFILE_ADD, m_add);
  DDX_Control(pDX, IDC_PROFILE_RENAME, m_rename);
  DDX_Control(pDX, IDC_PROFILE_DELETE, m_delete);
  DDX_Control(pDX, IDC_PROFILE_DEFAULT, m_default);
}

BOOL CAccountsDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  // The four buttons share one theme helper, which is why the destructor removes the window before
  // the helper goes.
  for (CXPStyleButtonSt* b : {&m_add, &m_rename, &m_delete, &m_default}) b->AttachThemeHelper(&m_themeHelper);
  // Limits the name box to 64 characters; CheckName still checks the length the book allows.
  m_name.SendMessage(EM_LIMITTEXT, 64);
  m_accounts.SetExtendedStyle(m_accounts.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  const wchar_t* headings[] = {L"登录名", L"全名", L"管理员", L"使用的规则"};
  for (int i = 0; i < 4; ++i) m_accounts.InsertColumn(i, headings[i]);
  // Columns are sized only after all four exist; SizeColumns sets indexes 0 to 3 by the shares.
  SizeColumns();
  std::string text;
  // If the settings text cannot be read, m_ownBook is left as it was constructed.
  if (ReadMainSettingsText(&text)) m_ownBook.Load(text.c_str());
  Refresh();
  return TRUE;
}

void CAccountsDlg::SetBook(CProfileBook* book) {
  // Passing null returns the page to its own book.
  m_book = book ? book : &m_ownBook;
  if (m_hWnd) Refresh();
}

LRESULT CAccountsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The columns are resized after the base class handles WM_SIZE, using the list width at that
  // point. The m_hWnd check skips size messages that arrive before the control is attached.
  if (message == WM_SIZE && m_accounts.m_hWnd) {
    const LRESULT r = CSettingsPage::WindowProc(message, wParam, lParam);
    SizeColumns();
    return r;
  }
  return CSettingsPage::WindowProc(message, wParam, lParam);
}

void CAccountsDlg::OnDpiChanged(UINT dpi) {
  CSettingsPage::OnDpiChanged(dpi);
  SizeColumns();
}

void CAccountsDlg::SizeColumns() {
  RECT r;
  m_accounts.GetClientRect(&r);
  const int width = r.right - r.left;
  // A zero or negative width, as before layout, leaves the widths as they are.
  if (width <= 0) return;
  // With shares 24, 28, 14 and 34, a width of 500 gives columns of 120, 140, 70 and 170.
  for (int i = 0; i < 4; ++i)
    m_accounts.SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), width * kColumnShares[i] / 100);
}

std::wstring CAccountsDlg::RuleText(const AccountRow& row) const {
  std::wstring text = m_book->DisplayName(row.profile);
  if (!row.assigned) text += L"（默认）";
  return text;
}

bool CAccountsDlg::LoadRows() {
  std::vector<ComputerAccount> accounts;
  const bool listed = GetComputerAccounts().List(&accounts);
  // When the system gives no list, the rows are built from an empty list and the book alone.
  m_rows = BuildAccountRows(listed ? accounts : std::vector<ComputerAccount>(), *m_book);
  return listed;
}

void CAccountsDlg::Refresh() {
  const bool listed = LoadRows();
  ::SetDlgItemTextW(m_hWnd, IDC_ACCOUNT_NOTE, listed ? kAccountNote : kNoAccounts);
  // Read before FillProfiles empties the box, so the same profile stays selected; 0 means none,
  // and the default is selected instead.
  const int selected = SelectedProfile();
  FillAccounts();
  FillProfiles(selected > 0 ? selected : m_book->DefaultProfile());
}

void CAccountsDlg::FillAccounts() {
  const int selected = SelectedAccount();
  // The row is remembered by its sid, because the reload can shift row positions; if it is gone,
  // row 0 is selected.
  const std::string keep = selected >= 0 ? m_accountSids[selected] : std::string();
  // Deleting and inserting items raise LVN_ITEMCHANGED; m_bFilling keeps OnNotify from rebuilding
  // the combo for each one, and the single call at the end does it.
  m_bFilling = true;
  m_accounts.DeleteAllItems();
  m_accountSids.clear();
  int select = 0;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const AccountRow& row = m_rows[i];
    const int item = m_accounts.InsertItem(static_cast<int>(i), row.logonName.c_str());
    m_accounts.SetItemText(item, 1, row.onComputer ? row.fullName.c_str() : L"(这台电脑上没有这个账户)");
    m_accounts.SetItemText(item, 2, row.administrator ? L"管理员" : L"");
    m_accounts.SetItemText(item, 3, RuleText(row).c_str());
    m_accountSids.push_back(row.sid);
    if (!keep.empty() && row.sid == keep) select = item;
  }
  if (!m_rows.empty()) m_accounts.SetItemState(select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_bFilling = false;
  ShowChoiceOfSelected();
}

void CAccountsDlg::FillProfiles(int select) {
  m_profiles.ResetContent();
  for (int n : m_book->Numbers()) {
    std::wstring item = m_book->DisplayName(n);
    if (n == m_book->DefaultProfile()) item += L"（默认）";
    const int at = m_profiles.AddString(item.c_str());
    // The item data holds the profile number, so a selection maps back to its profile whatever the
    // item's position.
    m_profiles.SetItemData(at, n);
    if (n == select) {
      m_profiles.SetCurSel(at);
      m_name.SetWindowText(m_book->DisplayName(n).c_str());
    }
  }
}

int CAccountsDlg::SelectedAccount() const {
  if (!m_accounts.m_hWnd) return -1;
  const int item = m_accounts.GetNextSelected();
  // -1 unless the index is valid in both m_rows and m_accountSids.
  return item >= 0 && static_cast<size_t>(item) < m_rows.size() && static_cast<size_t>(item) < m_accountSids.size() ? item : -1;
}

int CAccountsDlg::SelectedProfile() const {
  if (!m_profiles.m_hWnd) return 0;
  const int at = m_profiles.GetCurSel();
  // 0 stands for no selection; all handlers treat n <= 0 as nothing selected.
  return at >= 0 ? static_cast<int>(m_profiles.GetItemData(at)) : 0;
}

void CAccountsDlg::ShowChoiceOfSelected() {
  m_choice.ResetContent();
  const int item = SelectedAccount();
  m_choice.EnableWindow(item >= 0);
  if (item < 0) return;
  const AccountRow& row = m_rows[item];
  auto add = [this](const std::wstring& text, int data, bool current) {
    const int at = m_choice.AddString(text.c_str());
    m_choice.SetItemData(at, data);
    if (current) m_choice.SetCurSel(at);
  };
  // The entries are the default (data kFollowDefault), each profile number, then kNotFiltered;
  // only the entry matching the row's current state is selected.
  add(L"默认规则（" + m_book->DisplayName(m_book->DefaultProfile()) + L"）", kFollowDefault, !row.assigned);
  for (int n : m_book->Numbers()) add(m_book->DisplayName(n), n, row.assigned && row.profile == n);
  add(m_book->DisplayName(kNotFiltered), kNotFiltered, row.assigned && row.profile == kNotFiltered);
}

void CAccountsDlg::OnAccountChoice() {
  const int item = SelectedAccount(), at = m_choice.GetCurSel();
  if (item < 0 || at < 0) return;
  const AccountRow row = m_rows[item];
  const int choice = static_cast<int>(m_choice.GetItemData(at));
  const int follows = choice == kFollowDefault ? m_book->DefaultProfile() : choice;
  // Nothing changes when the choice matches the row: an unassigned row choosing the default
  // returns here, and so does a row on profile 3 choosing 3. An unassigned row choosing 3
  // continues.
  if ((choice == kFollowDefault) == !row.assigned && (choice == kFollowDefault || choice == row.profile)) return;
  // An administrator can undo any rule; the parent is told before counting on one.
  if (row.administrator && follows != kNotFiltered &&
      AppMessageBox(Format(kAdministratorWarning, row.logonName).c_str(), MB_OKCANCEL) != IDOK) {
    // On cancel the combo is filled again, which puts its selection back on the row's current
    // rule.
    ShowChoiceOfSelected();
    return;
  }
  Changing();
  if (choice == kFollowDefault) {
    m_book->Unassign(row.sid);
  } else {
    m_book->Assign(row.sid, choice);
  }
  // Keeps the profile list on the profile that was selected before.
  Changed(SelectedProfile());
}

std::wstring CAccountsDlg::NameFaultText(ProfileNameFault fault) {
  switch (fault) {
    case ProfileNameFault::kNone: return std::wstring();
    case ProfileNameFault::kEmpty: return L"请先在“名称”中输入规则的名称，例如孩子的名字。";
    case ProfileNameFault::kTooLong: return L"名称太长：最多 20 个汉字或 40 个英文字母。";
    case ProfileNameFault::kNotStorable:
      return L"名称中有设置文件无法保存的字符(例如韩文或表情符号)，请只用中文、英文和数字。";
    case ProfileNameFault::kTaken: return L"已经有一套规则叫这个名称，请换一个名称。";
  }
  return std::wstring();
}

void CAccountsDlg::OnAdd() {
  if (m_book->Count() >= kMaxProfiles) {
    AppMessageBox(kProfileLimit, MB_OK);
    return;
  }
  const std::wstring name = m_name.GetWindowText();
  // Add passes 0 as the profile number, whereas Rename passes the profile's own number.
  const ProfileNameFault fault = m_book->CheckName(0, name);
  if (fault != ProfileNameFault::kNone) {
    AppMessageBox(NameFaultText(fault).c_str(), MB_OK);
    m_name.SetFocus();
    return;
  }
  Changing();
  const int n = m_book->Add(name);
  // The new profile number n becomes the selection in the refilled list.
  Changed(n);
}

void CAccountsDlg::OnRename() {
  const int n = SelectedProfile();
  if (n <= 0) {
    AppMessageBox(kNoProfileSelected, MB_OK);
    return;
  }
  const std::wstring name = m_name.GetWindowText();
  // A name that trims to the current one is ignored, so neither message goes to the parent.
  if (TrimProfileName(name) == m_book->Name(n)) return;
  const ProfileNameFault fault = m_book->CheckName(n, name);
  if (fault != ProfileNameFault::kNone) {
    AppMessageBox(NameFaultText(fault).c_str(), MB_OK);
    m_name.SetFocus();
    return;
  }
  Changing();
  m_book->Rename(n, name);
  Changed(n);
}

void CAccountsDlg::OnDelete() {
  const int n = SelectedProfile();
  if (n <= 0) {
    AppMessageBox(kNoProfileSelected, MB_OK);
    return;
  }
  if (n == 1) {
    AppMessageBox(kFirstProfileStays, MB_OK);
    return;
  }
  // When the default is deleted, profile 1 is named as its heir; otherwise the default is. With
  // default 3, deleting 3 names 1, and deleting 2 names 3.
  const int heir = n == m_book->DefaultProfile() ? 1 : m_book->DefaultProfile();
  const std::wstring question = L"确定要删除规则“" + m_book->DisplayName(n) + L"”吗?使用它的账户将改用默认规则“" +
                                m_book->DisplayName(heir) + L"”。";
  if (AppMessageBox(question.c_str(), MB_OKCANCEL) != IDOK) return;
  Changing();
  m_book->Remove(n);
  Changed(heir);
}

void CAccountsDlg::OnSetDefault() {
  const int n = SelectedProfile();
  if (n <= 0) {
    AppMessageBox(kNoProfileSelected, MB_OK);
    return;
  }
  if (n == m_book->DefaultProfile()) return;
  Changing();
  m_book->SetDefault(n);
  Changed(n);
}

void CAccountsDlg::Changing() {
  HWND parent = ::GetParent(m_hWnd);
  // SendMessageW does not return until the parent has handled it, so the rule pages have stored
  // their edits before the book changes.
  if (parent) ::SendMessageW(parent, WM_PROFILES_CHANGING, 0, 0);
}

void CAccountsDlg::Changed(int select) {
  // The page is marked changed first; then the rows are rebuilt from the new book before either
  // list is filled from them.
  OnSettingChanged();
  LoadRows();
  FillAccounts();
  FillProfiles(select);
  HWND parent = ::GetParent(m_hWnd);
  if (parent) ::SendMessageW(parent, WM_PROFILES_CHANGED, 0, 0);
}

BOOL CAccountsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == IDC_ACCOUNT_PROFILE && code == CBN_SELCHANGE) {
    OnAccountChoice();
    return TRUE;
  }
  if (id == IDC_PROFILE_LIST && code == LBN_SELCHANGE) {
    const int n = SelectedProfile();
    // The name box follows the selected profile, ready for renaming.
    if (n > 0) m_name.SetWindowText(m_book->DisplayName(n).c_str());
    return TRUE;
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_PROFILE_ADD:
        OnAdd();
        return TRUE;
      case IDC_PROFILE_RENAME:
        OnRename();
        return TRUE;
      case IDC_PROFILE_DELETE:
        OnDelete();
        return TRUE;
      case IDC_PROFILE_DEFAULT:
        OnSetDefault();
        return TRUE;
      default:
        break;
    }
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

BOOL CAccountsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
  if (nm && nm->hwndFrom == m_accounts.m_hWnd && nm->code == LVN_ITEMCHANGED) {
    const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
    // Reacts only when the selected bit flips and the page is not filling: old 0 and new
    // LVIS_SELECTED XOR to LVIS_SELECTED.
    if (!m_bFilling && (change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED))
      ShowChoiceOfSelected();
    *pResult = 0;
    return TRUE;
  }
  return CSettingsPage::OnNotify(wParam, lParam, pResult);
}
