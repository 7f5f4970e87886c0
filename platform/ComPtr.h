// COM on the loader's threads: the interfaces it holds, the texts they hand out and the
// apartment a thread enters to use them.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include "platform/UniqueHandle.h"

namespace quarnel {

// An interface pointer that this side holds one reference of: Release.
template <class Interface> struct TComTraits {
    using Native = Interface*;
    static Native Invalid() noexcept { return nullptr; }
    static bool IsValid(Native pointer) noexcept { return pointer != nullptr; }
    static void Close(Native pointer) noexcept { pointer->Release(); }
};
template <class Interface> using TComPtr = TUniqueHandle<TComTraits<Interface>>;

// Another interface of the same object; holds nothing when the object has none.
template <class Wanted, class Held> TComPtr<Wanted> QueryInterfaceOf(Held& object)
{
    TComPtr<Wanted> wanted;
    if (FAILED(object.QueryInterface(__uuidof(Wanted), reinterpret_cast<void**>(wanted.Put()))))
        wanted.Reset();
    return wanted;
}

// A BSTR that a property handed out: SysFreeString.
using TBstr = TUniqueHandle<TNullHandleTraits<BSTR, &SysFreeString>>;

// A VARIANT that a property filled: VariantClear frees what it holds.
class TVariant {
public:
    TVariant() noexcept { VariantInit(&value_); }
    ~TVariant() { VariantClear(&value_); }
    TVariant(const TVariant&) = delete;
    TVariant& operator=(const TVariant&) = delete;

    VARIANT* Put() noexcept
    {
        VariantClear(&value_);
        return &value_;
    }
    const VARIANT& Get() const noexcept { return value_; }

private:
    VARIANT value_;
};

// The calling thread's membership of a COM apartment, for as long as this lives. A
// thread that already belongs to one (of the same model) only counts it up and down;
// one that belongs to another model is refused and is left as it was. It stays on the
// thread that made it, so it can be neither copied nor moved.
class TComApartment {
public:
    explicit TComApartment(DWORD model = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) noexcept
        : entered_(SUCCEEDED(CoInitializeEx(nullptr, model)))
    {
    }
    ~TComApartment()
    {
        if (entered_)
            CoUninitialize();
    }
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;

    bool Entered() const noexcept { return entered_; }

private:
    bool entered_;
};

} // namespace quarnel

#endif
