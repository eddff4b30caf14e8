/*
 * Draws the usage chart from a few layout helpers. LayOutChart splits the plot into one column per
 * day, ChartScaleTop rounds the scale up to whole hours, and ChartDayAt maps a click back to a
 * column. CUsageChart only stores the minutes, names and chosen day, then invalidates. Painting
 * and clicks rebuild the layout from the window each time.
 */
#include "controls/usagechart.h"

#include <windowsx.h>

#include <algorithm>

#include "framework/dpi.h"
#include "framework/gdi.h"

namespace {

const COLORREF kBar = RGB(0, 128, 64);
const COLORREF kChosenBar = RGB(230, 120, 0);
const COLORREF kGrid = RGB(215, 225, 215);
const COLORREF kText = RGB(0, 100, 0);

std::wstring HoursText(int minutes) {
  // Whole hours print as hours and others as minutes: 120 gives "2小时" and 90 gives "90分钟".
  return minutes % 60 ? std::to_wstring(minutes) + L"分钟" : std::to_wstring(minutes / 60) + L"小时";
}

std::wstring ValueText(int minutes) {
  if (minutes < 60) return std::to_wstring(minutes) + L"分";
  // Hours, then any leftover minutes: 150 gives "2时30分" and 120 gives "2时".
  return std::to_wstring(minutes / 60) + L"时" + (minutes % 60 ? std::to_wstring(minutes % 60) + L"分" : L"");
}

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size = {};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

int ChartScaleTop(int greatest) {
  if (greatest <= 60) return 60;
  // Rounds up to a multiple of 60: 61 and 120 both give 120, and 121 gives 180. Anything up to 60,
  // zero and negatives included, gives 60.
  return (greatest + 59) / 60 * 60;
}

ChartLayout LayOutChart(const RECT& client, size_t count, int lineHeight, int labelWidth, int dayLabelWidth, UINT dpi) {
  ChartLayout l;
  const int pad = ScaleToDpi(4, dpi);
  l.plot.left = client.left + labelWidth + 2 * pad;
  // Room for half the newest day's name beyond its bar.
  l.plot.right = client.right - (dayLabelWidth / 2 > pad ? dayLabelWidth / 2 : pad);
  // A line above the bars for the chosen day's minutes, a line under them
  // for the days' names.
  l.plot.top = client.top + lineHeight + pad;
  l.plot.bottom = client.bottom - lineHeight - pad;
  // A client area too small for the margins leaves an empty plot rather than an inverted one.
  if (l.plot.right < l.plot.left) l.plot.right = l.plot.left;
  if (l.plot.bottom < l.plot.top) l.plot.bottom = l.plot.top;
  if (count == 0) return l;
  const int width = l.plot.right - l.plot.left;
  for (size_t i = 0; i < count; ++i) {
    RECT column = l.plot;
    // Each edge is width*i/count in 64-bit arithmetic, so the columns tile the plot with no gap
    // and the last one ends at plot.right. Width 100 and count 3 give columns 0-33, 33-66 and
    // 66-100.
    column.left = l.plot.left + static_cast<int>(static_cast<long long>(width) * static_cast<long long>(i) / static_cast<long long>(count));
    column.right = l.plot.left + static_cast<int>(static_cast<long long>(width) * static_cast<long long>(i + 1) / static_cast<long long>(count));
    l.bars.push_back(column);
  }
  const int slot = std::max(1, width / static_cast<int>(count));
  // Rounds up the number of slots that one name plus a pad covers. A 30-pixel name, pad 4 and
  // 10-pixel slots give (30+4+9)/10 = 4, so every fourth day is named.
  l.labelStep = std::max(1, (dayLabelWidth + pad + slot - 1) / slot);
  return l;
}

int ChartDayAt(const ChartLayout& layout, int x, int y) {
  (void)y;  // a click under or over a bar chooses its day as well
  for (size_t i = 0; i < layout.bars.size(); ++i)
    if (x >= layout.bars[i].left && x < layout.bars[i].right) return static_cast<int>(i);
  return -1;
}

void CUsageChart::SetDays(const std::vector<int>& minutes, const std::vector<std::wstring>& labels, int chosen) {
  m_minutes = minutes;
  m_labels = labels;
  // Pads with empty names or drops extra ones, so Paint can index m_labels for every day.
  m_labels.resize(m_minutes.size());
  m_chosen = chosen >= 0 && static_cast<size_t>(chosen) < m_minutes.size() ? chosen : -1;
  if (m_hWnd) Invalidate();
}

void CUsageChart::Choose(int day) {
  m_chosen = day >= 0 && static_cast<size_t>(day) < m_minutes.size() ? day : -1;
  if (m_hWnd) Invalidate();
}

ChartLayout CUsageChart::Layout() const {
  RECT client;
  GetClientRect(&client);
  CClientDC dc(m_hWnd);
  CSelectObject font(dc, GetFont() ? static_cast<HGDIOBJ>(GetFont()) : ::GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm = {};
  ::GetTextMetricsW(dc, &tm);
  const int greatest = m_minutes.empty() ? 0 : *std::max_element(m_minutes.begin(), m_minutes.end());
  int dayWidth = 0;
  for (const std::wstring& label : m_labels) dayWidth = std::max(dayWidth, TextWidth(dc, label));
  const int top = ChartScaleTop(greatest);
  // The left margin is sized for the wider of the top and half-scale texts, the two non-zero marks
  // that Paint writes.
  const int labelWidth = std::max(TextWidth(dc, HoursText(top)), TextWidth(dc, HoursText(top / 2)));
  return LayOutChart(client, m_minutes.size(), tm.tmHeight, labelWidth, dayWidth, WindowDpi(m_hWnd));
}

void CUsageChart::Paint(HDC dc) const {
  RECT client;
  GetClientRect(&client);
  CBrush back(RGB(255, 255, 255));
  ::FillRect(dc, &client, back);
  const UINT dpi = WindowDpi(m_hWnd);
  CSelectObject font(dc, GetFont() ? static_cast<HGDIOBJ>(GetFont()) : ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, kText);
  const ChartLayout l = Layout();
  const int greatest = m_minutes.empty() ? 0 : *std::max_element(m_minutes.begin(), m_minutes.end());
  const int top = ChartScaleTop(greatest);
  const int height = l.plot.bottom - l.plot.top;
  const int pad = ScaleToDpi(4, dpi);

  // The scale: its top, its half and zero, each a line across.
  CPen grid(PS_SOLID, ScaleToDpi(1, dpi), kGrid);
  {
    CSelectObject pen(dc, grid);
    for (int part = 0; part <= 2; ++part) {
      const int value = top * part / 2;
      // Part 0 lies on the plot's bottom and part 2 on its top. With height 100 and top 120, the
      // value 60 sits 50 pixels up.
      const int y = l.plot.bottom - static_cast<int>(static_cast<long long>(height) * value / top);
      ::MoveToEx(dc, l.plot.left, y, nullptr);
      ::LineTo(dc, l.plot.right, y);
      const std::wstring text = part == 0 ? std::wstring(L"0") : HoursText(value);
      RECT r = {client.left, y - height, l.plot.left - pad, y + height};
      // Centred on the line: a rectangle as tall as the plot on both sides.
      ::DrawTextW(dc, text.c_str(), -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }

  CBrush bar(kBar), chosen(kChosenBar);
  for (size_t i = 0; i < l.bars.size(); ++i) {
    const RECT& column = l.bars[i];
    const int slot = column.right - column.left;
    // A fifth of the column on each side is gap, so a 20-pixel column leaves a 12-pixel bar.
    const int gap = std::max(1, slot / 5);
    const int minutes = std::max(0, m_minutes[i]);
    RECT b = {column.left + gap, l.plot.bottom - static_cast<int>(static_cast<long long>(height) * minutes / top),
              column.right - gap, l.plot.bottom};
    if (b.right <= b.left) b.right = b.left + 1;
    // A day online for a minute still shows.
    if (minutes > 0 && b.top >= b.bottom) b.top = b.bottom - 1;
    const bool isChosen = static_cast<int>(i) == m_chosen;
    if (b.top < b.bottom) ::FillRect(dc, &b, isChosen ? chosen : bar);
    if (isChosen) {
      const std::wstring value = ValueText(minutes);
      const int w = TextWidth(dc, value);
      RECT t = {(b.left + b.right) / 2 - w / 2 - pad, client.top, (b.left + b.right) / 2 + w / 2 + pad, b.top};
      // The value's box keeps its width but slides right to stay clear of the scale labels, or
      // left to stay inside the client area.
      if (t.left < l.plot.left) t.right += l.plot.left - t.left, t.left = l.plot.left;
      if (t.right > client.right) t.left -= t.right - client.right, t.right = client.right;
      // On white, so that a neighbour's bar does not run through the text.
      ::SetBkMode(dc, OPAQUE);
      ::SetBkColor(dc, RGB(255, 255, 255));
      ::DrawTextW(dc, value.c_str(), -1, &t, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
      ::SetBkMode(dc, TRANSPARENT);
    }
    // The newest day is always named; the others every labelStep-th back from it.
    const size_t fromNewest = l.bars.size() - 1 - i;
    // With 7 bars and labelStep 3, days 6, 3 and 0 are named, plus the chosen day wherever it is.
    if (fromNewest % static_cast<size_t>(l.labelStep) == 0 || isChosen) {
      const int centre = (column.left + column.right) / 2;
      const int w = TextWidth(dc, m_labels[i]);
      // A box twice the name's width, centred on the column and pulled left at the client's right
      // edge.
      RECT t = {centre - w, l.plot.bottom + pad / 2, centre + w, client.bottom};
      if (t.right > client.right) t.left -= t.right - client.right, t.right = client.right;
      ::DrawTextW(dc, m_labels[i].c_str(), -1, &t, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
}

LRESULT CUsageChart::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      CPaintDC dc(m_hWnd);
      Paint(dc);
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the painting fills it all
    case WM_SIZE:
    case WM_MG_DPICHANGED:
      // Size and DPI changes only repaint, because Layout is rebuilt on every paint and click; the
      // message still goes on to CWnd.
      Invalidate();
      break;
    case WM_LBUTTONDOWN: {
      const int day = ChartDayAt(Layout(), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (day >= 0) {
        // The choice is stored and repainted before the parent hears of it, so the parent already
        // sees it in Chosen().
        Choose(day);
        ::SendMessageW(GetParent(), WM_USAGE_DAY_CLICKED, static_cast<WPARAM>(::GetDlgCtrlID(m_hWnd)), day);
      }
      return 0;
    }
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
