// The window is laid out in pixels at 96 dpi and scaled to the dpi of the monitor it is
// on. The per-monitor calls exist from Windows 10 (1607) on; older systems get the
// system-wide dpi, so that the program still starts there.
#pragma once

#include <windows.h>

namespace quarnel::win32 {

inline constexpr UINT DesignDpi = 96;

inline int ScaleToDpi(int designPixels, UINT dpi)
{
    return MulDiv(designPixels, static_cast<int>(dpi), static_cast<int>(DesignDpi));
}

// The dpi the system renders this window at.
UINT DpiOfWindow(HWND window);
// The dpi of the primary monitor at log-on, for a window not made yet.
UINT SystemDpi();

// The outer size of a window whose client area has the given size, at dpi.
SIZE WindowSizeForClient(SIZE client, DWORD style, DWORD exStyle, UINT dpi);

// The window's font: the system's message font (it has the Cyrillic letters on every
// system) at the design's 8 points, scaled to dpi. The caller deletes it.
HFONT CreateWindowFont(UINT dpi);

} // namespace quarnel::win32
