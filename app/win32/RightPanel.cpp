#include "app/win32/RightPanel.h"

#include "platform/WindowsHandles.h"

namespace quarnel::win32 {

namespace {

constexpr const wchar_t* PanelClassName = L"QuarnelPanel";

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // The answer matters as well: a brush for the colour messages, TRUE for an item that has
        // been drawn.
        return SendMessageW(GetParent(panel), message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(panel, &paint);
        RECT edge;
        GetClientRect(panel, &edge);
        DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
        EndPaint(panel, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(panel, message, wParam, lParam);
    }
}

void RegisterPanelClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PanelProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = PanelClassName;
    RegisterClassExW(&windowClass); // a second window finds the class registered already
}

} // namespace

HWND CreateRightPanel(HWND parent, int id)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterPanelClass(instance);
    // WS_EX_CONTROLPARENT lets Tab go into the panel to its buttons. The size stays 0 until the
    // main window lays it out.
    return CreateWindowExW(WS_EX_CONTROLPARENT, PanelClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

HWND CreatePictureBox(HWND parent, int id)
{
    return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void DrawPicture(const DRAWITEMSTRUCT& item, HBITMAP picture)
{
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    BITMAP size{};
    if (picture == nullptr || GetObjectW(picture, sizeof(size), &size) == 0)
        return;
    const TMemoryDc source(CreateCompatibleDC(item.hDC));
    HGDIOBJ previous = SelectObject(source.Get(), picture);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
        item.rcItem.bottom - item.rcItem.top, source.Get(), 0, 0, size.bmWidth, size.bmHeight, blend);
    SelectObject(source.Get(), previous);
}

} // namespace quarnel::win32
