// The Win32 window's own wiring: where its controls stand, what they say, the keyboard
// order, the log control's rules, the pictures it draws, its frame and its scaling.
#include <windows.h>

#include <commctrl.h>

#include <set>

#include "WindowFixture.h"
#include "app/FormSeams.h"
#include "app/LoaderRoot.h"
#include "hostaddr/BenchWatch.h"
#include "platform/WideText.h"

namespace quarnel::test {
namespace {

using Win32Wiring = WindowTest;

// One row of the layout table. The expected rectangle is in the client coordinates of relativeTo,
// so a button inside Panel2 is measured from the panel's corner and not the main window's. As in
// any RECT, right and bottom lie just outside the control: {8, 88, 89, 113} is 81 wide and 25
// high.
struct Placed {
    const char* name;
    HWND control;
    HWND relativeTo;
    RECT expected; // left, top, right, bottom at 96 dpi
};

// GetWindowRect answers in screen coordinates. MapWindowPoints with a null source window converts
// from the screen to the parent's client area, taking the RECT as two points, hence the count of
// 2.
RECT RectIn(HWND control, HWND parent)
{
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Writes a rectangle as "left,top WxH", so {8, 88, 89, 113} becomes "8,88 81x25". The tests
// compare these strings because RECT has no comparison of its own, and a failure then prints both
// places readably.
std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x"
        + std::to_string(r.bottom - r.top);
}

TEST_F(Win32Wiring, ControlsStandWhereTheLayoutPutsThem)
{
    auto& window = Start();
    // The expected numbers are pixels at 96 dpi. On another display the test is skipped, not
    // failed; AnotherScaleGivesTheSameLayoutScaled covers 144 dpi.
    if (window.Dpi() != 96)
        GTEST_SKIP() << "laid out for 96 dpi; this display has " << window.Dpi();
    RECT client;
    GetClientRect(window.Handle(), &client);
    EXPECT_EQ(Describe(client), "0,0 565x222");

    HWND main = window.Handle();
    HWND panel = window.Panel2;
    // The three parts of the main window tile its client area without gaps: 468 for the log plus
    // 97 for the panel is 565, and 203 plus 19 for the status bar is 222. BitBtn3 starts at 9
    // where the other buttons start at 8, yet ends at the same 89, so it is one pixel narrower.
    const Placed table[] = {
        {"Memo1", window.Memo1, main, {0, 0, 468, 203}},
        {"StatusBar1", window.StatusBar1, main, {0, 203, 565, 222}},
        {"Panel2", panel, main, {468, 0, 565, 203}},
        {"Image1", window.Image1, panel, {8, 8, 89, 57}},
        {"CheckBox1", window.CheckBox1, panel, {8, 64, 89, 81}},
        {"BitBtn1", window.BitBtn1, panel, {8, 88, 89, 113}},
        {"BitBtn2", window.BitBtn2, panel, {8, 116, 89, 141}},
        {"BitBtn3", window.BitBtn3, panel, {9, 144, 89, 169}},
        {"BitBtn4", window.BitBtn4, panel, {8, 172, 89, 197}},
    };
    for (const Placed& placed : table)
        EXPECT_EQ(Describe(RectIn(placed.control, placed.relativeTo)), Describe(placed.expected)) << placed.name;

    int rightEdges[8] = {};
    // SB_GETPARTS returns how many parts the bar has, whatever room the array offers. The room for
    // 8 means a surplus part would show in the count. The edges are cumulative, giving 30, 430 and
    // 480; a part that ran to the border of the bar would report -1 instead.
    ASSERT_EQ(SendMessageW(window.StatusBar1, SB_GETPARTS, 8, reinterpret_cast<LPARAM>(rightEdges)), 3);
    EXPECT_EQ(rightEdges[0], 30);
    EXPECT_EQ(rightEdges[1], 30 + 400);
    EXPECT_EQ(rightEdges[2], 30 + 400 + 50);
    // In simple mode the bar would show a single text in place of its three panels.
    EXPECT_FALSE(SendMessageW(window.StatusBar1, SB_ISSIMPLE, 0, 0));
}

TEST_F(Win32Wiring, TheFrameCanBeMovedAndMinimisedButNeitherResizedNorMaximised)
{
    auto& window = Start();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window.Handle(), GWL_STYLE));
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window.Handle(), GWL_EXSTYLE));
    EXPECT_FALSE(exStyle & WS_EX_CONTEXTHELP);
    EXPECT_NE(GetClassLongPtrW(window.Handle(), GCLP_HICON), 0) << "the program's icon";

    // Centred on the work area.
    RECT outer;
    RECT desktop;
    GetWindowRect(window.Handle(), &outer);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    // The margins on opposite sides are compared with a tolerance of 1, since an odd number of
    // spare pixels cannot be halved evenly. The work area leaves out the taskbar, so its own left
    // and top have to be subtracted too.
    EXPECT_NEAR(outer.left - desktop.left, desktop.right - outer.right, 1);
    EXPECT_NEAR(outer.top - desktop.top, desktop.bottom - outer.bottom, 1);

    ShowWindow(window.Handle(), SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window.Handle()));
    ShowWindow(window.Handle(), SW_RESTORE);
    EXPECT_FALSE(IsIconic(window.Handle()));
}

TEST_F(Win32Wiring, CaptionsAndHintsAreTheOperatorsTexts)
{
    auto& window = Start();
    EXPECT_EQ(Utf8(WindowText(window.Handle())), "Загрузчик прошивок формата rom и bin");
    const std::pair<HWND, const char*> captions[] = {
        {window.CheckBox1, "Тест"},
        {window.BitBtn1, "Файл rom"},
        {window.BitBtn2, "IP адрес"},
        {window.BitBtn3, "Справка"},
        {window.BitBtn4, "Выход"},
    };
    for (const auto& [control, caption] : captions)
        EXPECT_EQ(Utf8(WindowText(control)), caption);
    EXPECT_EQ(SendMessageW(window.CheckBox1, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // The count matches the three rows below that carry a hint. Together with the failing lookups
    // for the null rows it shows that no further tool is registered.
    EXPECT_EQ(SendMessageW(window.Hints, TTM_GETTOOLCOUNT, 0, 0), 3);
    const std::pair<HWND, const char*> hints[] = {
        {window.CheckBox1, "При отмеченном флаге прошивка не заливается в плеер"},
        {window.BitBtn1, "Выбор файла прошивки rom/bin для загрузки в плеер"},
        {window.BitBtn2, "Установка  требуемого IP. Нужны права Администратора!"},
        {window.BitBtn3, nullptr},
        {window.BitBtn4, nullptr},
        {window.Memo1, nullptr},
    };
    for (const auto& [control, hint] : hints) {
        wchar_t text[256] = {};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        // The tooltip control finds a tool by the pair of hwnd and uId, and here uId is the
        // control's own handle. A different pair would make the lookup fail even though the hint
        // exists.
        tool.hwnd = window.Handle();
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        tool.lpszText = text;
        // This call only answers whether the tool is registered. It also fills in the structure,
        // so lpszText is pointed at the buffer again before the text itself is fetched.
        const bool known = SendMessageW(window.Hints, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
        EXPECT_EQ(known, hint != nullptr) << (hint != nullptr ? hint : "a control without a hint");
        if (hint != nullptr) {
            tool.lpszText = text;
            SendMessageW(window.Hints, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
            EXPECT_EQ(Utf8(text), hint);
        }
    }
}

// Walks the tab order as a ring in both directions. The buttons and the check box are children of
// Panel2, and the search enters a child window only if that window has WS_EX_CONTROLPARENT, so
// losing that style on the panel breaks this test as well. Disabled or hidden controls are passed
// over, so the ones listed must be enabled and visible.
TEST_F(Win32Wiring, TabGoesFromTheLogThroughTheButtonsToTheTestBox)
{
    auto& window = Start();
    const HWND order[] = {window.Memo1, window.BitBtn1, window.BitBtn2, window.BitBtn3, window.BitBtn4, window.CheckBox1};
    const char* names[] = {"Memo1", "BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "CheckBox1"};
    for (size_t i = 0; i < std::size(order); ++i) {
        // The remainder closes the ring: after CheckBox1 at index 5 comes (5 + 1) % 6 = 0, the
        // log.
        const size_t next = (i + 1) % std::size(order);
        EXPECT_EQ(GetNextDlgTabItem(window.Handle(), order[i], FALSE), order[next]) << names[i] << " -> " << names[next];
        EXPECT_EQ(GetNextDlgTabItem(window.Handle(), order[next], TRUE), order[i]) << names[next] << " <- " << names[i];
    }
}

TEST_F(Win32Wiring, TheLogIsAFlatReadOnlyBoxThatWrapsAndScrollsOnlyUpAndDown)
{
    auto& window = Start();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window.Memo1, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window.Memo1, GWL_EXSTYLE));
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_TRUE(style & WS_TABSTOP);
    EXPECT_FALSE(style & WS_HSCROLL);
    // A multiline edit control wraps its text only when it does not scroll sideways by itself, so
    // this style has to be absent.
    EXPECT_FALSE(style & ES_AUTOHSCROLL) << "long lines wrap";
    EXPECT_FALSE(style & WS_BORDER);
    EXPECT_FALSE(exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) << "flat";

    const auto log = Log();
    SetFocus(window.Memo1);
    // The messages are sent straight to the control, so the outcome rests on the control's
    // read-only state and not on which window is active. The log must be the same before and
    // after.
    SendMessageW(window.Memo1, WM_CHAR, L'x', 0);
    SendMessageW(window.Memo1, WM_KEYDOWN, VK_DELETE, 0);
    SendMessageW(window.Memo1, WM_PASTE, 0, 0);
    EXPECT_EQ(Log(), log) << "the operator cannot type into the log";
}

TEST_F(Win32Wiring, KeysInTheWindowMoveTheFocusAndNeverCloseIt)
{
    auto& window = Start();
    HWND main = window.Handle();
    // Keys go to the active window: this one is shown and activated.
    window.Show(SW_SHOW);
    SetForegroundWindow(main);
    PumpFor(100);
    // What the message loop does with a key: the dialog keys first.
    auto press = [&](HWND focus, WPARAM key) {
        SetFocus(focus);
        // The message is made by hand and never queued. Its window is the focused control, because
        // IsDialogMessageW asks that control which keys it wants for itself before deciding what
        // the key does.
        MSG message{focus, WM_KEYDOWN, key, 0, 0, {0, 0}};
        // A true result means the key has been dealt with; dispatching it as well would handle it
        // twice.
        if (!IsDialogMessageW(main, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // A key can lead to posted messages, a close among them. They have to run before the
        // caller looks at the window or the focus.
        PumpFor(50);
    };
    // Escape is tried in two places because it takes two routes. A multiline edit in a dialog can
    // answer it by posting WM_CLOSE to its parent, while on a button IsDialogMessageW turns it
    // into an IDCANCEL command. Neither may end the window.
    press(window.Memo1, VK_ESCAPE);
    ASSERT_TRUE(IsWindow(main)) << "Escape in the log closed the window";
    press(window.BitBtn3, VK_ESCAPE);
    ASSERT_TRUE(IsWindow(main)) << "Escape on a button closed the window";
    EXPECT_EQ(WindowGoneCount, 0);

    press(window.Memo1, VK_TAB);
    EXPECT_EQ(GetFocus(), window.BitBtn1) << "Tab leaves the log for the first button";
    press(window.BitBtn1, VK_TAB);
    EXPECT_EQ(GetFocus(), window.BitBtn2);
    press(window.CheckBox1, VK_TAB);
    EXPECT_EQ(GetFocus(), window.Memo1) << "Tab goes round to the log";
    // Enter presses the focused button, as in any dialog: here "Справка", which says the
    // document is missing.
    press(window.BitBtn3, VK_RETURN);
    EXPECT_EQ(Log().back(), "Файл помощи quarnel.mht не найден");
}

TEST_F(Win32Wiring, LineBreaksOfEveryKindBecomeLinesAndTheViewFollowsTheEnd)
{
    auto& window = Start();
    const size_t before = Log().size();
    // Four lines come from this one call, and the empty text below adds a fifth. CR LF has to
    // count as one break: taken as two, it would put an empty line between "c" and "d" and make
    // six.
    window.AppendLogLine("a\nb\rc\r\nd");
    window.AppendLogLine("");
    const auto log = Log();
    ASSERT_EQ(log.size(), before + 5);
    const std::vector<std::string> added(log.end() - 5, log.end());
    EXPECT_EQ(added, (std::vector<std::string>{"a", "b", "c", "d", ""}));

    for (int i = 0; i < 200; ++i)
        window.AppendLogLine("line " + std::to_string(i));
    // Both figures count lines as they stand on screen after wrapping, so they can be compared.
    // The box is 203 pixels high with an 11-pixel font at 96 dpi, room for about 18 lines at most,
    // so a first visible line within 30 of the end means the view has followed the text.
    const auto lines = static_cast<int>(SendMessageW(window.Memo1, EM_GETLINECOUNT, 0, 0));
    const auto firstVisible = static_cast<int>(SendMessageW(window.Memo1, EM_GETFIRSTVISIBLELINE, 0, 0));
    EXPECT_GT(firstVisible, lines - 30) << "the newest line is in view";
}

TEST_F(Win32Wiring, TheLogHoldsFarMoreThanTheControlsDefaultAndDropsWholeLinesFromTheTop)
{
    auto& window = Start();
    // Room for 10,000 lines of 200 characters, which is 2,000,000.
    EXPECT_GE(SendMessageW(window.Memo1, EM_GETLIMITTEXT, 0, 0), 10000 * 200);
    const std::string longLine(1500, 'w'); // wraps into many lines on screen
    // Clears the start-up lines, so that the counts below are exact: one long line and 2000 short
    // ones make 2001.
    SetWindowTextW(window.Memo1, L"");
    window.AppendLogLine(longLine);
    for (int i = 0; i < 2000; ++i)
        window.AppendLogLine("Адрес плеера: 127.0.0." + std::to_string(i % 250));
    auto log = Log();
    ASSERT_EQ(log.size(), 2001u);
    // Each short line takes at least 25 characters with its break, so 2000 of them come to 50,000
    // or more, well past the 32,767 checked here.
    EXPECT_GT(GetWindowTextLengthW(window.Memo1), 32767);

    // Lines are counted by their breaks and not as wrapped on screen. If only the first screen row
    // of the long line went, the log would still hold 2001 lines and begin with "w".
    window.DropOldestLogLines(1);
    log = Log();
    ASSERT_EQ(log.size(), 2000u);
    EXPECT_EQ(log.front(), "Адрес плеера: 127.0.0.0") << "the wrapped line went as one";
    // Takes the lines ending in 0, 1 and 2, so the front is now 3 and 1997 remain. The last line
    // was written with i = 1999, and 1999 % 250 is 249.
    window.DropOldestLogLines(3);
    log = Log();
    ASSERT_EQ(log.size(), 1997u);
    EXPECT_EQ(log.front(), "Адрес плеера: 127.0.0.3");
    EXPECT_EQ(log.back(), "Адрес плеера: 127.0.0.249");
}

// At 11,000 lines the form asks for the oldest thousand to go in one edit (its own rule is
// tested through the recording view); the control then holds the newest 10,000 exactly,
// and the next line makes 10,001. The log is filled in one go: line by line, a hidden
// control under Wine takes minutes to reach 11,000.
TEST_F(Win32Wiring, TheLogDropsItsOldestThousandLinesInOneEditAtElevenThousand)
{
    auto& window = Start();
    auto line = [](int n) { return "Адрес плеера: 127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250); };
    std::wstring text;
    for (int n = 0; n < TForm1::LogLineCeiling; ++n)
        text += Utf8ToWide(line(n)) + L"\r\n";
    // The text ends with a line break, so the line appended later starts on a row of its own and
    // does not join the last one.
    SetWindowTextW(window.Memo1, text.c_str());
    ASSERT_EQ(Log().size(), static_cast<size_t>(TForm1::LogLineCeiling));

    window.DropOldestLogLines(TForm1::LogLineCeiling - TForm1::LogLineLimit);
    auto log = Log();
    ASSERT_EQ(log.size(), static_cast<size_t>(TForm1::LogLineLimit)) << "at 11,000 lines";
    EXPECT_EQ(log.front(), line(TForm1::LogLineCeiling - TForm1::LogLineLimit));
    EXPECT_EQ(log.back(), line(TForm1::LogLineCeiling - 1));

    // The window only appends here and trims nothing by itself, so the count rises to 10,001 with
    // the front unchanged.
    window.AppendLogLine(line(TForm1::LogLineCeiling));
    log = Log();
    ASSERT_EQ(log.size(), static_cast<size_t>(TForm1::LogLineLimit) + 1) << "at 11,001 lines";
    EXPECT_EQ(log.front(), line(TForm1::LogLineCeiling - TForm1::LogLineLimit));
    EXPECT_EQ(log.back(), line(TForm1::LogLineCeiling));
}

// The window class is registered once per program, yet each window asks for the class's
// small icon again; loaded shared, a window opened and closed again and again leaves no
// icon, nor any other USER object, behind.
TEST_F(Win32Wiring, WindowsOpenedAndClosedAgainLeaveNoUserObjectBehind)
{
    Start(); // whatever the system sets up once for the first window is there now
    const auto userObjects = [] { return static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)); };
    const long before = userObjects();
    if (before == 0)
        GTEST_SKIP() << "this system does not count USER objects (Wine does not)";
    constexpr long Windows = 5;
    std::vector<std::string> failures;
    for (long i = 0; i < Windows; ++i) {
        TFormSeams seams;
        seams.ExecutablePath = [folder = Folder()] { return folder + "\\quarnel.exe"; };
        seams.ServerPort = 0;
        seams.WatchBench = [](TBenchHandler handler) {
            return HoldStillBench(DrawBench({}, {"10.20.30.40"}, std::nullopt, true, {}), std::move(handler));
        };
        win32::TWin32ViewSeams view;
        // Collects failures where a message box would stop the test until someone answered it. The
        // lambda holds a reference, so the list is declared outside the loop and outlives each
        // window.
        view.ShowFailure = [&failures](HWND, const std::string& text) { failures.push_back(text); };
        win32::TWin32MainWindow another(std::make_unique<TLoaderRoot>(std::move(seams)), view);
        // Gives waiting messages a turn while the window still exists; it is destroyed at the end
        // of this pass of the loop. The pump after the loop serves what the last destruction
        // leaves queued.
        PumpFor(0);
    }
    PumpFor(0);
    EXPECT_TRUE(failures.empty());
    // One object lost per window would raise the count by 5 and fail. A rise of up to 4 is
    // accepted, so that a stray object made once by the system does not matter.
    EXPECT_LT(userObjects() - before, Windows) << "a USER object left behind by every window";
}

// Renders a control of the panel through the window's own drawing into a bitmap.
struct Rendered {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    // The pixels lie row by row from the top: in a picture 81 wide, (2, 3) is element 3 * 81 + 2 =
    // 245. There is no range check, so x and y must lie inside the picture.
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    bool Has(COLORREF colour) const { return std::find(pixels.begin(), pixels.end(), colour) != pixels.end(); }
};

// Sends the window the same WM_DRAWITEM that an owner-drawn button causes, but with a memory
// bitmap as the target. The picture therefore does not depend on the window being shown or
// uncovered, and the state, such as ODS_DISABLED, can be chosen without changing the control.
Rendered RenderOwnerDrawn(HWND window, HWND control, UINT id, UINT state)
{
    RECT rect;
    GetClientRect(control, &rect);
    Rendered result;
    result.width = rect.right;
    result.height = rect.bottom;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made to match the screen and not the new memory DC, which starts out with a
    // one-pixel monochrome bitmap and would yield a monochrome one.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, rect.right, rect.bottom);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = id;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = control;
    item.hDC = dc;
    item.rcItem = rect;
    // A sent message returns only after the drawing is done, so the pixels can be read at once.
    SendMessageW(window, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&item));
    for (int y = 0; y < rect.bottom; ++y)
        for (int x = 0; x < rect.right; ++x)
            result.pixels.push_back(GetPixel(dc, x, y));
    // The bitmap has to leave the DC before it is deleted, as GDI does not delete a bitmap that is
    // still selected.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return result;
}

constexpr COLORREF SeeThrough = RGB(128, 128, 0); // the glyphs' bottom-left colour
constexpr COLORREF Red = RGB(255, 0, 0);
constexpr COLORREF Yellow = RGB(255, 255, 0);

TEST_F(Win32Wiring, ButtonsDrawTheirGlyphLeftOfTheCaptionWithItsBackgroundSeeThrough)
{
    auto& window = Start();
    const std::pair<HWND, UINT> buttons[] = {
        {window.BitBtn1, win32::TWin32MainWindow::BitBtn1Id},
        {window.BitBtn2, win32::TWin32MainWindow::BitBtn2Id},
        {window.BitBtn3, win32::TWin32MainWindow::BitBtn3Id},
        {window.BitBtn4, win32::TWin32MainWindow::BitBtn4Id},
    };
    for (const auto& [button, id] : buttons) {
        const Rendered drawn = RenderOwnerDrawn(window.Handle(), button, id, 0);
        EXPECT_FALSE(drawn.Has(SeeThrough)) << "button " << id << " shows its glyph's background";
        // The glyph sits left of the centre, the caption's text right of it; both together centred.
        const COLORREF face = drawn.At(drawn.width / 2, 3);
        // The bounds start crossed over, at the width and at -1. If no pixel differs from the face
        // they stay that way, and the ASSERT_LT below reports a button that draws nothing.
        int leftmost = drawn.width;
        int rightmost = -1;
        // Four pixels are left out on each side to keep the button's border out of the
        // measurement; the face colour was taken just inside the top edge.
        for (int y = 4; y < drawn.height - 4; ++y)
            for (int x = 4; x < drawn.width - 4; ++x)
                if (drawn.At(x, y) != face) {
                    leftmost = std::min(leftmost, x);
                    rightmost = std::max(rightmost, x);
                }
        ASSERT_LT(leftmost, rightmost) << "button " << id << " draws nothing";
        // Compares the free space on the left with that on the right. In a button 81 wide, bounds
        // of 10 and 70 leave 10 on each side.
        EXPECT_NEAR(leftmost, drawn.width - 1 - rightmost, 3) << "button " << id << ": glyph and caption off centre";
        EXPECT_LT(leftmost, drawn.width / 3) << "button " << id;
    }

    // The help button's yellow disc with its red mark; greyed when disabled.
    const Rendered enabled = RenderOwnerDrawn(window.Handle(), window.BitBtn3, win32::TWin32MainWindow::BitBtn3Id, 0);
    EXPECT_TRUE(enabled.Has(Yellow));
    EXPECT_TRUE(enabled.Has(Red));
    const Rendered disabled = RenderOwnerDrawn(window.Handle(), window.BitBtn3, win32::TWin32MainWindow::BitBtn3Id, ODS_DISABLED);
    EXPECT_FALSE(disabled.Has(Yellow));
    EXPECT_FALSE(disabled.Has(Red));
}

TEST_F(Win32Wiring, ThePictureFillsItsBoxOverTheButtonFace)
{
    auto& window = Start();
    const Rendered drawn = RenderOwnerDrawn(window.Handle(), window.Image1, win32::TWin32MainWindow::Image1Id, 0);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(drawn.At(0, 0), face) << "the picture's transparent corner shows the face";
    int drawnPixels = 0;
    for (COLORREF pixel : drawn.pixels)
        drawnPixels += pixel != face ? 1 : 0;
    // The box is 81 by 49, so more than 1323 of its 3969 pixels must differ from the face.
    EXPECT_GT(drawnPixels, drawn.width * drawn.height / 3) << "stretched over the box";
    // The device's screen, stretched from 80 x 45 to the box: blue near the middle left.
    const COLORREF screen = drawn.At(drawn.width * 35 / 100, drawn.height * 70 / 100);
    // In an 81 by 49 box the sample is at (28, 34). Stretching can blend neighbouring colours, so
    // the test asks for blue clearly above red and not for an exact value; a grey face, with the
    // two equal, would fail.
    EXPECT_GT(GetBValue(screen), GetRValue(screen) + 40) << std::hex << screen;
}

TEST_F(Win32Wiring, DisablingTheAddressButtonGreysIt)
{
    auto& window = Start();
    window.SetAddressButtonEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(window.BitBtn2));
    window.SetAddressButtonEnabled(true);
    EXPECT_TRUE(IsWindowEnabled(window.BitBtn2));
}

TEST_F(Win32Wiring, WaitsCallBackOnTheWindowsThreadInTheirOwnTime)
{
    auto& window = Start();
    std::vector<int> order;
    const DWORD thread = GetCurrentThreadId();
    bool onThread = true;
    // The longer wait is started first, so the final order of 50 and then 300 can only come from
    // the delays and not from the order of the calls. The callbacks hold references to locals of
    // the test, which therefore has to outlast both waits.
    window.WaitThen(300, [&] {
        order.push_back(300);
        onThread = onThread && GetCurrentThreadId() == thread;
    });
    window.WaitThen(50, [&] {
        order.push_back(50);
        onThread = onThread && GetCurrentThreadId() == thread;
    });
    EXPECT_TRUE(order.empty()) << "a wait never calls back at once";
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{50, 300}));
    EXPECT_TRUE(onThread);
    // Pumps for longer than the longest wait. A Windows timer repeats until it is killed, so one
    // left running would call back again here.
    PumpFor(400);
    EXPECT_EQ(order.size(), 2u) << "each wait calls back once";
}

TEST_F(Win32Wiring, DatesFollowTheUsersShortFormat)
{
    auto& window = Start();
    SYSTEMTIME date{};
    date.wYear = 2026;
    date.wMonth = 11;
    date.wDay = 20;
    wchar_t expected[64] = {};
    // The expected text comes from the system's own formatting for the current user, so the test
    // holds under any regional setting.
    ASSERT_GT(GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, expected, 64, nullptr), 0);
    EXPECT_EQ(window.ShortDateText(2026, 11, 20), Utf8(expected));
    // Windows system dates begin in 1601, and February has no 30th day. For a date that cannot be
    // formatted the answer is an empty text.
    EXPECT_EQ(window.ShortDateText(1500, 1, 1), "");
    EXPECT_EQ(window.ShortDateText(2026, 2, 30), "");
}

TEST_F(Win32Wiring, TheWindowOwnsWhatItStarts)
{
    auto& window = Start();
    EXPECT_EQ(window.OwnerWindow(), window.Handle());
}

TEST_F(Win32Wiring, AnotherScaleGivesTheSameLayoutScaled)
{
    auto& window = Start();
    if (window.Dpi() != 96)
        GTEST_SKIP() << "starts from 96 dpi; this display has " << window.Dpi();
    HWND main = window.Handle();
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
    // What the system asks before it moves the window to a monitor at 150 %.
    SIZE scaled{};
    // The system sends this with the new dpi and a SIZE to fill in. A true answer means the window
    // worked out its own outer size and does not leave it to linear scaling.
    ASSERT_TRUE(SendMessageW(main, 0x02E4 /* WM_GETDPISCALEDSIZE */, 144, reinterpret_cast<LPARAM>(&scaled)));
    RECT frame{0, 0, 848, 333};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    RECT outer;
    GetWindowRect(main, &outer);
    EXPECT_GT(scaled.cx, outer.right - outer.left);
    EXPECT_GT(scaled.cy, outer.bottom - outer.top);

    // The frame rectangle was grown outwards from a client area at 0,0, so its left and top can be
    // negative. Its size is therefore taken as differences and set at the window's present corner.
    RECT suggested{outer.left, outer.top, outer.left + frame.right - frame.left, outer.top + frame.bottom - frame.top};
    // Sent by hand in the system's form, with the new dpi in both halves of wParam and the
    // suggested rectangle in lParam, so no second monitor is needed.
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window.Dpi(), 144u);
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(Describe(client), "0,0 848x333");
    // Each number is scaled by 144 / 96 = 1.5 with halves rounded up: 8 gives 12, 88 gives 132, 81
    // gives 121.5 and so 122, and 25 gives 37.5 and so 38.
    EXPECT_EQ(Describe(RectIn(window.BitBtn1, window.Panel2)), "12,132 122x38");
    // The panel is placed from the right and bottom edges: 97 scales to 146 and the status bar's
    // 19 to 29. Its height is what remains, 333 - 29 = 304, where scaling 203 directly would round
    // to 305.
    EXPECT_EQ(Describe(RectIn(window.Panel2, main)), Describe(RECT{848 - 146, 0, 848, 333 - 29}));
    int rightEdges[3] = {};
    SendMessageW(window.StatusBar1, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(rightEdges));
    EXPECT_EQ(rightEdges[0], 45);
    EXPECT_EQ(rightEdges[2], 720);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window.BitBtn1, WM_GETFONT, 0, 0)), sizeof(font), &font);
    // The font is scaled from its 11 pixels, giving 16.5 and so 17. The negative sign makes it the
    // height of the characters and not of the whole line cell.
    EXPECT_EQ(font.lfHeight, -17);

    // And back, to the design's pixels.
    frame = RECT{0, 0, 565, 222};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    suggested = RECT{outer.left, outer.top, outer.left + frame.right - frame.left, outer.top + frame.bottom - frame.top};
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    // Going back has to undo the rounding as well: 122x38 becomes 81x25 again. The font handle is
    // asked for anew below, since a change of scale can give the button another font.
    EXPECT_EQ(Describe(RectIn(window.BitBtn1, window.Panel2)), "8,88 81x25");
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window.BitBtn1, WM_GETFONT, 0, 0)), sizeof(font), &font);
    EXPECT_EQ(font.lfHeight, -11);
}

} // namespace
} // namespace quarnel::test
