#include "app/win32/GlyphButton.h"

#include <uxtheme.h>
#include <vsstyle.h>

#include <string>

#include "app/win32/Dpi.h"
#include "platform/WindowsHandles.h"

namespace quarnel::win32 {

namespace {

// A memory DC with one bitmap selected, put back on leaving.
class TBitmapDC {
public:
    TBitmapDC(HDC like, HBITMAP bitmap)
        : dc_(CreateCompatibleDC(like))
        , previous_(SelectObject(dc_.Get(), bitmap))
    {
    }
    ~TBitmapDC() { SelectObject(dc_.Get(), previous_); }
    TBitmapDC(const TBitmapDC&) = delete;
    TBitmapDC& operator=(const TBitmapDC&) = delete;
    HDC Get() const { return dc_.Get(); }

private:
    TMemoryDc dc_;
    HGDIOBJ previous_;
};

// The bitmap enlarged pixel by pixel for a glyph size above 16; the classic pictures
// stay crisp instead of blurred.
HBITMAP ScaledCopy(HBITMAP source, int width, int height, int scaledWidth, int scaledHeight)
{
    const TScreenDc screen = ScreenDc();
    HBITMAP scaled = CreateCompatibleBitmap(screen.Get(), scaledWidth, scaledHeight);
    TBitmapDC from(screen.Get(), source);
    TBitmapDC to(screen.Get(), scaled);
    SetStretchBltMode(to.Get(), COLORONCOLOR);
    StretchBlt(to.Get(), 0, 0, scaledWidth, scaledHeight, from.Get(), 0, 0, width, height, SRCCOPY);
    return scaled;
}

COLORREF BottomLeftColour(HBITMAP bitmap, int height)
{
    const TScreenDc screen = ScreenDc();
    const TBitmapDC dc(screen.Get(), bitmap);
    return GetPixel(dc.Get(), 0, height - 1);
}

std::wstring CaptionOf(HWND button)
{
    // One more character than the text, for the closing null: a four-letter caption gets a buffer
    // of 5 and is then cut to the 4 characters copied.
    std::wstring caption(static_cast<size_t>(GetWindowTextLengthW(button)) + 1, L'\0');
    caption.resize(static_cast<size_t>(GetWindowTextW(button, caption.data(), static_cast<int>(caption.size()))));
    return caption;
}

void DrawFace(HWND button, HDC dc, const RECT& rect, bool pressed, bool disabled, bool focused)
{
    const TThemeData theme(IsAppThemed() ? OpenThemeData(button, L"BUTTON") : nullptr);
    if (theme) {
        const int state = disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : focused ? PBS_DEFAULTED : PBS_NORMAL;
        if (IsThemeBackgroundPartiallyTransparent(theme.Get(), BP_PUSHBUTTON, state))
            DrawThemeParentBackground(button, dc, const_cast<RECT*>(&rect));
        DrawThemeBackground(theme.Get(), dc, BP_PUSHBUTTON, state, &rect, nullptr);
        return;
    }
    RECT face = rect;
    FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
    if (focused) {
        // The classic look of the button that Enter would press: a dark outline.
        FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&face, -1, -1);
    }
    if (pressed)
        FrameRect(dc, &face, GetSysColorBrush(COLOR_BTNSHADOW));
    else
        DrawEdge(dc, &face, EDGE_RAISED, BF_RECT);
}

void DrawCaption(HDC dc, const std::wstring& caption, RECT rect, bool disabled)
{
    // Without DT_NOPREFIX an ampersand would be taken for a shortcut mark. DrawGlyphButton
    // measures with the same flag, so the measured and the drawn width agree.
    const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    SetBkMode(dc, TRANSPARENT);
    if (disabled) {
        // Engraved, as the system draws a disabled caption.
        RECT highlight = rect;
        // The light copy goes one pixel right and down and is drawn first, so that the
        // shadow-coloured text lies over it.
        OffsetRect(&highlight, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &highlight, format);
        SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
    } else {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    }
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &rect, format);
}

} // namespace

HWND CreateGlyphButton(HWND parent, int id, const wchar_t* caption)
{
    // BS_OWNERDRAW makes the system send the parent WM_DRAWITEM when the button needs painting.
    // Size and position start at zero and are left to the caller; for a child window the menu
    // argument carries the control's id.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW;
    return CreateWindowExW(0, L"BUTTON", caption, style, 0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        GetModuleHandleW(nullptr), nullptr);
}

TImageList LoadGlyphs(HINSTANCE instance, int bitmapId, UINT dpi)
{
    TBitmap strip(static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0)));
    if (!strip)
        return TImageList();
    const COLORREF seeThrough = BottomLeftColour(strip.Get(), GlyphSize);
    const int size = ScaleToDpi(GlyphSize, dpi);
    if (size != GlyphSize)
        strip.Reset(ScaledCopy(strip.Get(), 2 * GlyphSize, GlyphSize, 2 * size, size));
    TImageList glyphs(ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 2, 0));
    ImageList_AddMasked(glyphs.Get(), strip.Get(), seeThrough);
    return glyphs;
}

void DrawGlyphButton(const DRAWITEMSTRUCT& item, HIMAGELIST glyphs, UINT dpi)
{
    HDC dc = item.hDC;
    const RECT& rect = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    DrawFace(item.hwndItem, dc, rect, pressed, disabled, focused);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    HGDIOBJ previousFont = font != nullptr ? SelectObject(dc, font) : nullptr;

    const std::wstring caption = CaptionOf(item.hwndItem);
    RECT textSize{0, 0, 0, 0};
    // DT_CALCRECT only measures; nothing is drawn yet.
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &textSize, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    int glyphWidth = 0;
    int glyphHeight = 0;
    if (glyphs != nullptr)
        ImageList_GetIconSize(glyphs, &glyphWidth, &glyphHeight);
    const int gap = glyphs != nullptr ? ScaleToDpi(GlyphGap, dpi) : 0;
    const int together = glyphWidth + gap + (textSize.right - textSize.left);
    const int shift = pressed ? 1 : 0;
    // In a button 81 wide, a 16 pixel glyph, a gap of 4 and a text of 31 take 51, so the glyph
    // starts 15 from the left edge. Pressing moves the contents one pixel right and down.
    const int left = rect.left + (rect.right - rect.left - together) / 2 + shift;
    const int top = rect.top + shift;

    if (glyphs != nullptr) {
        const int glyphTop = top + (rect.bottom - rect.top - glyphHeight) / 2;
        ImageList_Draw(glyphs, disabled ? DisabledGlyph : EnabledGlyph, dc, left, glyphTop, ILD_TRANSPARENT);
    }
    // Top and bottom move together, so a pressed caption keeps its height and stays centred beside
    // the glyph.
    RECT text{left + glyphWidth + gap, top, rect.right, rect.bottom + shift};
    DrawCaption(dc, caption, text, disabled);

    // The system sets ODS_NOFOCUSRECT while focus marks are to stay hidden.
    if (focused && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT focus = rect;
        InflateRect(&focus, -ScaleToDpi(4, dpi), -ScaleToDpi(4, dpi));
        DrawFocusRect(dc, &focus);
    }
    // The DC belongs to the sender of the message and gets its own font back.
    if (previousFont != nullptr)
        SelectObject(dc, previousFont);
}

} // namespace quarnel::win32
