// The progress shown on the window's taskbar button (Windows 7 and later), through the
// shell's ITaskbarList3. Where the shell offers none (older systems, some Wine setups) or
// refuses a call, the button simply shows nothing: progress is also in the title.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include "app/FormView.h"
#include "platform/ComPtr.h"

#include <optional>

namespace quarnel::win32 {

class TTaskbarButton {
public:
    TTaskbarButton() = default;
    ~TTaskbarButton();
    TTaskbarButton(const TTaskbarButton&) = delete;
    TTaskbarButton& operator=(const TTaskbarButton&) = delete;

    // Shows the look on window's button and remembers it for a button made anew.
    void Show(HWND window, TTaskbarProgress look, int percent);
    // The shell has (re)made the button, after Explorer restarted for instance.
    void ButtonCreated(HWND window);
    // The message the shell sends when it has made the button.
    static UINT ButtonCreatedMessage();

    // Whether the shell's interface was there when first asked; and how its last call
    // went (S_OK, or the shell's refusal), for tests.
    bool Available() const { return list_.Owns(); }
    HRESULT LastResult() const { return lastResult_; }

private:
    bool Connect();
    void Apply(HWND window);

    // The apartment outlives the shell's object made in it.
    std::optional<TComApartment> apartment_;
    TComPtr<ITaskbarList3> list_;
    bool asked_ = false;
    TTaskbarProgress look_ = TTaskbarProgress::None;
    int percent_ = 0;
    HRESULT lastResult_ = S_OK;
};

} // namespace quarnel::win32
