// A bar chart of minutes a day, drawn with GDI at the window's DPI: a bar
// per day, the hours marked at the left, the days named under the bars (as
// many as fit), the chosen day's bar in another colour with its minutes
// above it. A click on a day chooses it and tells the parent.
#pragma once
#include <string>
#include <vector>

#include "framework/afxwin.h"

// To the parent when a click chooses a day: wParam the control's id, lParam
// the day's index.
constexpr UINT WM_USAGE_DAY_CLICKED = WM_APP + 0x361;

// Where the parts of the chart go in a client area of the given size, for
// count bars, with text lineHeight high and the left labels labelWidth wide.
struct ChartLayout {
  RECT plot = {};  // the bars' area: the top is the scale's top value
  std::vector<RECT> bars;  // the full height each bar may take, by day
  int labelStep = 1;       // every labelStep-th day is named
};
ChartLayout LayOutChart(const RECT& client, size_t count, int lineHeight, int labelWidth, int dayLabelWidth, UINT dpi);
// The top of the scale for a greatest value: whole hours, at least one.
int ChartScaleTop(int greatestMinutes);
// The day whose column holds x (-1: none).
int ChartDayAt(const ChartLayout& layout, int x, int y);

class CUsageChart : public CWnd {
 public:
  // The minutes and the names of the days, oldest first; chosen -1 for none.
  void SetDays(const std::vector<int>& minutes, const std::vector<std::wstring>& labels, int chosen);
  void Choose(int day);
  int Chosen() const { return m_chosen; }
  const std::vector<int>& Minutes() const { return m_minutes; }
  // The layout at the window's current size and font.
  ChartLayout Layout() const;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc) const;
  std::vector<int> m_minutes;
  std::vector<std::wstring> m_labels;
  int m_chosen = -1;
};
