#include "app/win32/TaskbarButton.h"

#include <shobjidl.h>

namespace quarnel::win32 {

TTaskbarButton::~TTaskbarButton() = default;

UINT TTaskbarButton::ButtonCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

bool TTaskbarButton::Connect()
{
    if (asked_)
        return list_.Owns();
    asked_ = true;
    // The window's thread is an apartment thread; a thread set up otherwise by someone
    // else still lets the shell's object be made.
    apartment_.emplace(COINIT_APARTMENTTHREADED);
    lastResult_ = CoCreateInstance(
        CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, reinterpret_cast<void**>(list_.Put()));
    if (FAILED(lastResult_) || !list_) {
        list_.Reset();
        return false;
    }
    lastResult_ = list_->HrInit();
    if (FAILED(lastResult_))
        list_.Reset();
    return list_.Owns();
}

void TTaskbarButton::Show(HWND window, TTaskbarProgress look, int percent)
{
    look_ = look;
    percent_ = percent;
    // Nothing to clear on a button that never showed progress: the shell is not asked.
    if (!asked_ && look == TTaskbarProgress::None)
        return;
    if (Connect())
        Apply(window);
}

void TTaskbarButton::ButtonCreated(HWND window)
{
    if (list_)
        Apply(window);
}

void TTaskbarButton::Apply(HWND window)
{
    if (window == nullptr)
        return;
    const TBPFLAG state = look_ == TTaskbarProgress::Normal ? TBPF_NORMAL
        : look_ == TTaskbarProgress::Error                 ? TBPF_ERROR
                                                           : TBPF_NOPROGRESS;
    lastResult_ = list_->SetProgressState(window, state);
    if (SUCCEEDED(lastResult_) && state != TBPF_NOPROGRESS)
        lastResult_ = list_->SetProgressValue(window, static_cast<ULONGLONG>(percent_), 100);
}

} // namespace quarnel::win32
