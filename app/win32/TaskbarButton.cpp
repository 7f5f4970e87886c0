#include "app/win32/TaskbarButton.h"

#include <shobjidl.h>

namespace quarnel::win32 {

TTaskbarButton::~TTaskbarButton()
{
    if (list_)
        list_->Release();
    if (comStarted_)
        CoUninitialize();
}

UINT TTaskbarButton::ButtonCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

bool TTaskbarButton::Connect()
{
    if (asked_)
        return list_ != nullptr;
    asked_ = true;
    // The window's thread is an apartment thread; a thread set up otherwise by someone
    // else still lets the shell's object be made.
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comStarted_ = SUCCEEDED(started);
    void* list = nullptr;
    lastResult_ = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list);
    if (FAILED(lastResult_) || list == nullptr)
        return false;
    list_ = static_cast<ITaskbarList3*>(list);
    lastResult_ = list_->HrInit();
    if (FAILED(lastResult_)) {
        list_->Release();
        list_ = nullptr;
    }
    return list_ != nullptr;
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
