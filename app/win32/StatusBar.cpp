/*
 * Creates the bar as a child control and drives it purely by messages to the handle the object
 * holds. Widths go out as cumulative edges scaled for the given dpi, and texts go out as UTF-16,
 * with panel numbers turned from 1-based to 0-based on the way.
 */
#include "app/win32/StatusBar.h"

#include <commctrl.h>

#include "app/win32/Dpi.h"
#include "platform/WideText.h"

namespace quarnel::win32 {

namespace {

// A tab in front of a panel's text centres it; the first panel is the centred one.
constexpr wchar_t CentreMark = L'\t';
constexpr int CentredPanel = 1;

} // namespace

HWND TStatusBar::Create(HWND parent, int id)
{
    const DWORD style = WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
    return CreateWindowExW(0, STATUSCLASSNAMEW, L"", style, 0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        GetModuleHandleW(nullptr), nullptr);
}

void TStatusBar::SetPanelWidths(UINT dpi)
{
    // The control wants right edges, not widths: 30, 400 and 50 become 30, 430 and 480 at 96 dpi.
    std::array<int, PanelCount> rightEdges{};
    int right = 0;
    for (int i = 0; i < PanelCount; ++i) {
        right += ScaleToDpi(PanelWidths[static_cast<size_t>(i)], dpi);
        rightEdges[static_cast<size_t>(i)] = right;
    }
    SendMessageW(bar_, SB_SETPARTS, PanelCount, reinterpret_cast<LPARAM>(rightEdges.data()));
}

void TStatusBar::SetPanelText(int panel, const std::string& utf8Text)
{
    // Without a bar, or with a number outside 1 to 3, the text is dropped silently.
    if (bar_ == nullptr || panel < 1 || panel > PanelCount)
        return;
    std::wstring text = Utf8ToWide(utf8Text);
    if (panel == CentredPanel)
        text.insert(text.begin(), CentreMark);
    SendMessageW(bar_, SB_SETTEXTW, static_cast<WPARAM>(panel - 1), reinterpret_cast<LPARAM>(text.c_str()));
}

} // namespace quarnel::win32
