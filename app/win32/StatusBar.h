// The status bar: three panels of fixed width along the bottom edge (readiness, the
// selected image or a failure text, the progress ticker), the first one centred.
#pragma once

#include <windows.h>

#include <array>
#include <string>

namespace quarnel::win32 {

class TStatusBar {
public:
    static constexpr int PanelCount = 3;
    static constexpr std::array<int, PanelCount> PanelWidths{30, 400, 50}; // at 96 dpi
    static constexpr int BarHeight = 19; // at 96 dpi

    // Placed and sized by the window, not by itself: the window keeps its design height.
    static HWND Create(HWND parent, int id);

    explicit TStatusBar(HWND bar = nullptr)
        : bar_(bar)
    {
    }
    HWND Handle() const { return bar_; }

    void SetPanelWidths(UINT dpi);
    // Panels are numbered 1 to 3, left to right.
    void SetPanelText(int panel, const std::string& utf8Text);

private:
    HWND bar_;
};

} // namespace quarnel::win32
