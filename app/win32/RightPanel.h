// The panel along the window's right edge: a raised 1-pixel edge around the picture,
// the test box and the buttons. It paints only itself and hands its controls'
// notifications on to the main window, whose procedure is the one that acts on them.
#pragma once

#include <windows.h>

namespace quarnel::win32 {

// A child of parent that the dialog keys step into (WS_EX_CONTROLPARENT).
HWND CreateRightPanel(HWND parent, int id);

// A static control that the owner paints (the picture box).
HWND CreatePictureBox(HWND parent, int id);

// Paints a 32-bit picture with its alpha over the button face, stretched to the box.
void DrawPicture(const DRAWITEMSTRUCT& item, HBITMAP picture);

} // namespace quarnel::win32
