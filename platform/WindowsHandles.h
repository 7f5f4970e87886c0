// Owners of the Windows handles that only a source file holds: it includes <windows.h>.
// Kernel handles and sockets are in Handles.h, COM in ComPtr.h.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include "platform/UniqueHandle.h"

namespace quarnel {

// A registry key that RegOpenKeyEx or RegCreateKeyEx opened. The predefined roots
// (HKEY_LOCAL_MACHINE and the like) are never held here.
using TRegistryKey = TUniqueHandle<TNullHandleTraits<HKEY, &RegCloseKey>>;

// Memory the system allocated for the caller and wants back through LocalFree: the text
// of FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER, the array of CommandLineToArgvW.
template <class Pointee> using TLocalMemory = TUniqueHandle<TNullHandleTraits<Pointee*, &LocalFree>>;

// A search of FindFirstFile, which says "none" with INVALID_HANDLE_VALUE.
struct TFileSearchTraits {
    using Native = HANDLE;
    static Native Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Native search) noexcept { return search != INVALID_HANDLE_VALUE && search != nullptr; }
    static void Close(Native search) noexcept { FindClose(search); }
};
using TFileSearch = TUniqueHandle<TFileSearchTraits>;

// A GDI object that the program created (a font, a bitmap, a brush): DeleteObject. One
// that is still selected into a device context must be selected out first.
template <class Object> using TGdiObject = TUniqueHandle<TNullHandleTraits<Object, &DeleteObject>>;
using TFont = TGdiObject<HFONT>;
using TBitmap = TGdiObject<HBITMAP>;

// A memory device context of CreateCompatibleDC: DeleteDC.
using TMemoryDc = TUniqueHandle<TNullHandleTraits<HDC, &DeleteDC>>;

// The screen's device context of GetDC(nullptr): ReleaseDC with no window.
struct TScreenDcTraits {
    using Native = HDC;
    static Native Invalid() noexcept { return nullptr; }
    static bool IsValid(Native dc) noexcept { return dc != nullptr; }
    static void Close(Native dc) noexcept { ReleaseDC(nullptr, dc); }
};
using TScreenDc = TUniqueHandle<TScreenDcTraits>;

inline TScreenDc ScreenDc()
{
    return TScreenDc(GetDC(nullptr));
}

// A window that its owner made and nobody else destroys: DestroyWindow, on the thread
// that made it.
using TWindow = TUniqueHandle<TNullHandleTraits<HWND, &DestroyWindow>>;

} // namespace quarnel

#endif
