// What the parent types as a number of minutes: a day's budget (empty: no
// budget that day), a program's daily minutes, or extra time. Plain code.
#pragma once
#include <string>

enum class MinutesFault { kNone, kEmpty, kNotNumber, kTooMany, kZero };

// Spaces at either end are taken off; digits alone, at most 1440. An empty
// field is kEmpty (a day's budget takes it as none); minimum: the least
// number accepted (0 or 1).
MinutesFault ParseMinutesField(const std::wstring& text, int minimum, int* minutes);

// "星期三的每日上网时长..." and the like: what to name, and why it was refused.
std::wstring MinutesFaultText(const std::wstring& what, MinutesFault fault, int minimum);
