/*
 * Reads and explains the minute fields. ParseMinutesField trims spaces, tabs and ideographic
 * spaces from both ends, accepts ASCII and full-width digits, and checks the number against
 * kMaxBudgetMinutes and the given minimum. MinutesFaultText turns the resulting fault into a
 * message that names the field.
 */
#include "pages/budgetfield.h"

#include "settings/budgetrules.h"

MinutesFault ParseMinutesField(const std::wstring& text, int minimum, int* minutes) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == L' ' || text[begin] == L'\t' || text[begin] == 0x3000)) ++begin;
  while (end > begin && (text[end - 1] == L' ' || text[end - 1] == L'\t' || text[end - 1] == 0x3000)) --end;
  if (begin == end) return MinutesFault::kEmpty;
  long n = 0;
  for (size_t i = begin; i < end; ++i) {
    wchar_t c = text[i];
    if (c >= 0xFF10 && c <= 0xFF19) c = static_cast<wchar_t>(L'0' + (c - 0xFF10));  // full-width digits
    if (c < L'0' || c > L'9') return MinutesFault::kNotNumber;
    // Once n passes the maximum it stops growing, so a long run of digits cannot overflow long;
    // the value stays above the maximum and is reported as kTooMany.
    if (n <= kMaxBudgetMinutes) n = n * 10 + (c - L'0');
  }
  if (n > kMaxBudgetMinutes) return MinutesFault::kTooMany;
  // kZero covers any value below the minimum, such as "0" when minimum is 1.
  if (n < minimum) return MinutesFault::kZero;
  *minutes = static_cast<int>(n);
  return MinutesFault::kNone;
}

std::wstring MinutesFaultText(const std::wstring& what, MinutesFault fault, int minimum) {
  // The range text states 1440 as the upper bound and does not read it from kMaxBudgetMinutes.
  const std::wstring range = std::to_wstring(minimum) + L" 到 1440 之间的分钟数";
  switch (fault) {
    case MinutesFault::kNone:
      return std::wstring();
    case MinutesFault::kEmpty:
      return what + L"不能为空，请填写" + range + L"。";
    case MinutesFault::kNotNumber:
      return what + L"只能填写数字：" + range + L"。";
    case MinutesFault::kTooMany:
      return what + L"太大：一天只有 1440 分钟，请填写" + range + L"。";
    case MinutesFault::kZero:
      return what + L"至少是 " + std::to_wstring(minimum) + L" 分钟。";
  }
  return std::wstring();
}
