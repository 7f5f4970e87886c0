// Owners of what only the window holds: the common controls' image lists and the visual
// styles' theme data. The kinds that other parts hold too (GDI objects, device contexts,
// windows, COM references) are in platform/WindowsHandles.h and platform/ComPtr.h.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "platform/UniqueHandle.h"

namespace quarnel::win32 {

struct TImageListTraits {
    using Native = HIMAGELIST;
    static Native Invalid() noexcept { return nullptr; }
    static bool IsValid(Native list) noexcept { return list != nullptr; }
    static void Close(Native list) noexcept { ImageList_Destroy(list); }
};
using TImageList = TUniqueHandle<TImageListTraits>;

struct TThemeDataTraits {
    using Native = HTHEME;
    static Native Invalid() noexcept { return nullptr; }
    static bool IsValid(Native theme) noexcept { return theme != nullptr; }
    static void Close(Native theme) noexcept { CloseThemeData(theme); }
};
using TThemeData = TUniqueHandle<TThemeDataTraits>;

} // namespace quarnel::win32
