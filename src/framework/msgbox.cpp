/*
 * Shows the program's message boxes under kAppCaption, or passes them to an installed hook, which
 * answers in place of the user.
 */
#include "framework/msgbox.h"

#include <string>

const wchar_t kAppCaption[] = L"Halvenor";

namespace {
// This is a function-local static, so it exists on first use whichever function below runs first.
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int AppMessageBox(const wchar_t* text, UINT type) {
  if (Hook()) return Hook()(text, kAppCaption, type);
  return MessageBoxW(nullptr, text, kAppCaption, type);
}

int AppMessageBox(const char* gbkText, UINT type) {
  // Code page 936 is GBK. With length -1 the count includes the terminator, and a failed
  // conversion shows empty text.
  const int n = MultiByteToWideChar(936, 0, gbkText, -1, nullptr, 0);
  std::wstring text(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(936, 0, gbkText, -1, &text[0], n);
  return AppMessageBox(text.c_str(), type);
}

int AfxMessageBox(const wchar_t* text, UINT type) {
  if (Hook()) return Hook()(text, kAppCaption, type);
  // Modal to the window the user is working in.
  return MessageBoxW(GetActiveWindow(), text, kAppCaption, type);
}
