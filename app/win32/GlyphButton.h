// The four buttons with pictures: each has a 32 x 16 bitmap that holds its 16 x 16
// glyph twice, for the enabled and (greyed) for the disabled button; the colour of the
// bottom-left pixel is see-through. The window draws them itself (owner-drawn buttons):
// the glyph stands 4 pixels left of the caption, and both together are centred.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "app/win32/ViewHandles.h"

namespace quarnel::win32 {

inline constexpr int GlyphSize = 16; // at 96 dpi
inline constexpr int GlyphGap = 4; // between glyph and caption, at 96 dpi

HWND CreateGlyphButton(HWND parent, int id, const wchar_t* caption);

// The two glyphs of a bitmap resource (enabled, disabled) as an image list with a mask,
// each scaled to the glyph size at dpi.
TImageList LoadGlyphs(HINSTANCE instance, int bitmapId, UINT dpi);

// The images of a glyph list.
inline constexpr int EnabledGlyph = 0;
inline constexpr int DisabledGlyph = 1;

// Paints an owner-drawn button with its glyphs: face, glyph, caption, focus.
void DrawGlyphButton(const DRAWITEMSTRUCT& item, HIMAGELIST glyphs, UINT dpi);

} // namespace quarnel::win32
