// CNotifierWnd: the notifier's hidden window and its icon in the
// notification area. A look every few seconds: the icon shows while the
// account has a limit today (its tooltip the minutes left), balloons come
// as notice.h decides, and its menu offers 申请加时.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <functional>

#include "notifier/notice.h"

class CNotifierWnd {
 public:
  // What one look sees: the time left at now in the zone.
  struct Look {
    qv::TimeLeft left;
    qv::UtcSeconds now = 0;
    ZoneRule zone;
  };
  using Source = std::function<Look()>;

  static constexpr UINT kIconMessage = WM_APP + 1;
  static constexpr UINT_PTR kLookTimer = 1;
  static constexpr UINT kLookMs = 10000;
  static constexpr UINT kMenuAskTime = 100;

  explicit CNotifierWnd(Source source);
  virtual ~CNotifierWnd();
  CNotifierWnd(const CNotifierWnd&) = delete;
  CNotifierWnd& operator=(const CNotifierWnd&) = delete;

  bool Create();
  // One look, and the icon brought up to it.
  void Refresh();
  HWND hwnd() const { return hwnd_; }
  const notifier::Notice& notice() const { return notice_; }

 protected:
  // Shell_NotifyIconW; tests replace it.
  virtual BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data);
  // 申请加时: the prompt; true when time was given.
  virtual bool AskForTime();

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  void ShowMenu();
  void PutIcon(bool balloon);

  Source source_;
  HWND hwnd_ = nullptr;
  UINT taskbarCreated_ = 0;
  bool iconShown_ = false;
  bool asking_ = false;
  notifier::NoticeState state_;
  notifier::Notice notice_;
};
