// Owners of what only the window holds: the common controls' image lists and the visual
// styles' theme data. The kinds that other parts hold too (GDI objects, device contexts,
// windows, COM references) are in platform/WindowsHandles.h and platform/ComPtr.h.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

#include "platform/UniqueHandle.h"

namespace quarnel::win32 {

using TImageList = TUniqueHandle<TNullHandleTraits<HIMAGELIST, &ImageList_Destroy>>;
using TThemeData = TUniqueHandle<TNullHandleTraits<HTHEME, &CloseThemeData>>;

} // namespace quarnel::win32
