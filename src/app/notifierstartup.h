// The child's notifier starts in every account's session at sign-in: a
// value of the machine's Run key, which only administrators can change.
// The setup writes it, the control program puts it back at its start when
// it is missing or points elsewhere, the uninstaller removes it.
#pragma once
#include <string>

extern const wchar_t kNotifierExeName[];     // "MossgraveNotifier.exe"
extern const wchar_t kNotifierRunValue[];    // "HalvenorNotifier"
extern const wchar_t kRunKey[];              // SOFTWARE\Microsoft\Windows\CurrentVersion\Run

// The value's text for a program folder ending in '\': the quoted path.
std::wstring NotifierCommand(const std::wstring& programDir);

// Writes the value when the notifier is in the folder and the value is
// missing or other; true when it is as it should be afterwards.
bool EnsureNotifierStartup(const std::wstring& programDir);
// The value gone (true when it is not there afterwards).
bool RemoveNotifierStartup();
// Asks the notifiers of this session to end, so that their file can go.
void CloseNotifiers();
