// CMossgraveDlg: what the time budget needs of the window: the quick
// controls from the tray and the window, the check of the minutes typed
// before a save, and the scan's programs for the program budgets.
#include "framework/msgbox.h"
#include "mainwnd/flowscope.h"
#include "mainwnd/mossgravedlg.h"
#include "mainwnd/quickcontroldlg.h"
#include "settings/gbktext.h"
#include "settings/globals.h"

namespace {
constexpr LPARAM kTimePageIndex = 2;
}  // namespace

void CMossgraveDlg::OnQuickControls(bool extraTime) {
  if (m_bInFlow || m_bClosed) return;
  // From the tray while the window is hidden: the same check as showing it.
  if (m_bLocked && !AskPassword(false)) {
    RunWaitingClose();
    return;
  }
  {
    FlowScope flow(m_bInFlow);
    RunQuickControls(extraTime);
  }
  RunWaitingClose();
}

void CMossgraveDlg::RunQuickControls(bool extraTime) {
  // Over the window when it is shown; from the tray on its own.
  CQuickControlDlg dlg(extraTime ? CQuickControlDlg::Start::kExtraTime : CQuickControlDlg::Start::kPause,
                       IsWindowVisible() ? this : nullptr);
  dlg.DoModal();
}

void CMossgraveDlg::RunNested(const std::function<void()>& body) {
  if (m_bInFlow || m_bClosed) return;
  {
    FlowScope flow(m_bInFlow);
    body();
  }
  RunWaitingClose();
}

bool CMossgraveDlg::PagesInputSound() {
  if (m_timePage.FirstBadDay(nullptr) < 0) return true;
  // The page with the field at fault comes forward, then the reason.
  if (!m_bLocked) {
    OnShowPage(kTimePageIndex);
    m_navList.SetItemState(static_cast<int>(kTimePageIndex), LVIS_SELECTED | LVIS_FOCUSED,
                           LVIS_SELECTED | LVIS_FOCUSED);
  }
  m_timePage.CheckInput();
  return false;
}

std::vector<ProgramChoice> CMossgraveDlg::ScannedPrograms() const {
  std::vector<ProgramChoice> out;
  // The scan thread writes the table until it hands over.
  if (!m_programPage.HasScanHandedOver()) return out;
  for (CNameTable::Position pos = g_installedPrograms.GetFirst(); pos;) {
    const char* key = nullptr;
    void* value = nullptr;
    pos = g_installedPrograms.GetNext(pos, &key, &value);
    if (!key || !value || !*static_cast<const char*>(value)) continue;
    out.push_back({WideFromGbk(key), static_cast<const char*>(value)});
  }
  return out;
}
