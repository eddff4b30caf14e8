// CMossgraveDlg: the save, the exit that offers it, the close that ends the
// program, and the uninstall.
#include "accounts/grantstore.h"
#include "mainwnd/flowscope.h"
#include "mainwnd/mossgravedlg.h"
#include "pages/programscan.h"
#include "provider/filterprovider.h"
#include "settings/currentzone.h"
#include "settings/globals.h"
#include "settings/savetext.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"

namespace {
const wchar_t kSaveQuestion[] = L"确定要保存参数吗?";
const wchar_t kExitQuestion[] = L"配置已更改,是否保存?";
const wchar_t kUninstallQuestion[] = L"确定要卸载本软件吗?";
const wchar_t kSaveTooLong[] =
    L"设置内容超出了设置文件的容量(100 KB),没有保存任何设置。每套规则都单独保存它选中的程序和网站:"
    L"请减少选中的程序或网站,或删除不用的规则后再保存。";
const wchar_t kSaveNotWritten[] = L"无法写入设置文件,没有保存任何设置。请稍后再保存。";
const wchar_t kSavePartlyWritten[] = L"只有一个设置文件写入成功,设置只保存了一部分,下次启动可能仍是旧的设置。请再保存一次。";
}  // namespace

CMossgraveDlg::SaveResult CMossgraveDlg::SaveAllSettings() {
  SaveValues values;
  char password[kValueSize] = {};
  GetPasswordForSave(password);
  values.password = password;
  // Every profile: the shown one as the pages hold it, the others as kept.
  StoreShownProfile();
  m_profiles.FillSaveValues(values);
  m_logPage.CollectSaveValues(values);
  char date[kTimeTextSize] = {};
  GetLocalTimeText(date);
  values.installDate = date;
  values.timeZone = CurrentTimeZoneValue();
  // The pauses and extra time are not the pages': a quick control or the
  // service wrote them into the file, and they stay until they run out.
  AccountGrants grants;
  if (ReadStoredGrants(&grants, nullptr, UtcMinutesNow())) values.grants = grants;

  const std::string text = BuildSettingsText(values);
  std::string sealed;
  if (!SealSettingsText(text.c_str(), &sealed)) return SaveResult::kTooLong;
  wchar_t path[kPathSize] = {};
  const bool mainWritten = GetMainSettingsPath(path) && WriteSettingsFile(path, text.c_str());
  wchar_t backup[kPathSize] = {};
  const bool backupWritten = GetBackupSettingsPath(backup) && WriteSettingsFile(backup, text.c_str());
  if (mainWritten && backupWritten) return SaveResult::kSaved;
  return mainWritten || backupWritten ? SaveResult::kPartlyWritten : SaveResult::kNothingWritten;
}

bool CMossgraveDlg::FinishSave() {
  // A save the parent is not told of would pass for a saved one: every
  // refused write is reported and the change stays marked.
  const wchar_t* report = nullptr;
  switch (SaveAllSettings()) {
    case SaveResult::kSaved:
      g_bSettingsChanged = false;
      return true;
    case SaveResult::kTooLong:
      report = kSaveTooLong;
      break;
    case SaveResult::kNothingWritten:
      report = kSaveNotWritten;
      break;
    case SaveResult::kPartlyWritten:
      report = kSavePartlyWritten;
      break;
  }
  g_bSettingsChanged = true;
  AppMessageBox(report, MB_OK);
  return false;
}

void CMossgraveDlg::OnSave() {
  if (m_bInFlow || m_bClosed) return;
  {
    FlowScope flow(m_bInFlow);
    if (PagesInputSound() && AppMessageBox(kSaveQuestion, MB_OKCANCEL) == IDOK) FinishSave();
  }
  RunWaitingClose();
}

void CMossgraveDlg::OnExit() {
  if (m_bInFlow || m_bClosed) return;
  bool saveFailed = false;
  {
    FlowScope flow(m_bInFlow);
    // Minutes the save would refuse keep the program open to mend them.
    if (g_bSettingsChanged && AppMessageBox(kExitQuestion, MB_OKCANCEL) == IDOK)
      saveFailed = !PagesInputSound() || (AppMessageBox(kSaveQuestion, MB_OKCANCEL) == IDOK && !FinishSave());
  }
  // A failed save keeps the program open, so the changes can be saved again.
  if (saveFailed) {
    RunWaitingClose();
    return;
  }
  SendMessage(WM_CLOSE);
}

void CMossgraveDlg::OnUninstall() {
  if (m_bInFlow || m_bClosed) return;
  bool confirmed = false;
  {
    FlowScope flow(m_bInFlow);
    // Removing the filter is the parent's decision: the same check as showing the window.
    confirmed = AskPassword(false) && AppMessageBox(kUninstallQuestion, MB_OKCANCEL) == IDOK;
    if (confirmed) {
      DeleteSettingsFiles();
      RemoveFilterProvider();
      wchar_t uninstaller[kPathSize] = {};
      GetUninstallerPath(uninstaller);
      ShellOpen(uninstaller, L"/silent");
    }
  }
  if (confirmed) SendMessage(WM_CLOSE);
  RunWaitingClose();
}

void CMossgraveDlg::OnClose() {
  if (m_bClosed) return;
  if (NestedOpen()) {
    // A nested dialog is open; the close comes once it is over.
    m_bCloseWaiting = true;
    return;
  }
  m_bClosed = true;
  m_bCloseWaiting = false;
  // The scan writes the installed-program table: it must be over before the table goes.
  StopProgramScan();
  g_installedPrograms.RemoveAll();
  g_chosenPrograms.RemoveAll();
  NotifyIcon(NIM_DELETE, &m_nid);
  EndDialog(IDCANCEL);
}
