// The tests write Chinese text as GBK bytes (the settings file's form, and
// the form their literals have always had). These turn such text into the
// program's UTF-16 and back with code page 936 itself, so a comparison means
// the same whatever the system's code page is.
#pragma once
#include <windows.h>

#include <string>

std::wstring FromGbk(const std::string& gbk);
// '?' for a character GBK has no form for, so it never compares equal.
std::string ToGbk(const std::wstring& text);

// A window's text, as GBK.
std::string WindowTextGbk(HWND hwnd);
