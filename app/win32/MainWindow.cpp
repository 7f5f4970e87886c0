#include "app/win32/MainWindow.h"

#include "app/FormTexts.h"
#include "app/win32/Dpi.h"
#include "app/win32/GlyphButton.h"
#include "app/win32/RightPanel.h"
#include "app/win32/SystemDialogs.h"
#include "platform/WideText.h"
#include "app/win32/WindowResources.h"
#include "platform/Exceptions.h"

#ifndef WM_GETDPISCALEDSIZE
// Windows headers set to target an older system leave this message out.
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace quarnel::win32 {

namespace T = FormTexts;

namespace {

// Places on the right panel at 96 dpi, relative to the panel.
struct TPlace {
    int left, top, width, height;
};
constexpr TPlace Image1Place{8, 8, 81, 49};
constexpr TPlace CheckBox1Place{8, 64, 81, 17};
constexpr TPlace BitBtn1Place{8, 88, 81, 25};
constexpr TPlace BitBtn2Place{8, 116, 81, 25};
// One pixel further right and one narrower than its neighbours, so the right edge is the same: 9 +
// 80 and 8 + 81 both give 89.
constexpr TPlace BitBtn3Place{9, 144, 80, 25};
constexpr TPlace BitBtn4Place{8, 172, 81, 25};

// In the order of the ids BitBtn1Id to BitBtn4Id and of glyphs_; OnDrawItem picks a button's
// glyphs by that position.
constexpr int GlyphBitmaps[] = {QUARNEL_IDB_BITBTN1, QUARNEL_IDB_BITBTN2, QUARNEL_IDB_BITBTN3, QUARNEL_IDB_BITBTN4};

void MoveTo(HWND control, const TPlace& place, UINT dpi)
{
    // Edges are scaled, not sizes, so that neighbours stay as close as they were drawn.
    const int left = ScaleToDpi(place.left, dpi);
    const int top = ScaleToDpi(place.top, dpi);
    // The width is the scaled right edge less the scaled left one. At 192 dpi BitBtn1 runs from 16
    // to 178 and so is 162 wide.
    MoveWindow(control, left, top, ScaleToDpi(place.left + place.width, dpi) - left,
        ScaleToDpi(place.top + place.height, dpi) - top, TRUE);
}

// The procedure comes in as a parameter because WindowProc is private to the window's class.
void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    // quarnel.rc's icon; a test program without it gets the default one.
    windowClass.hIcon = LoadIconW(instance, L"IDI_ICON1");
    // Shared: the system keeps one copy for the module and frees it, however often the
    // class is registered again.
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(
        instance, L"IDI_ICON1", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class may name a system colour by its index plus one in place of a brush, which leaves no
    // brush to free.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = TWin32MainWindow::ClassName;
    RegisterClassExW(&windowClass); // a second window finds the class registered already
}

} // namespace

TWin32ViewSeams ProductionViewSeams()
{
    TWin32ViewSeams seams;
    seams.AskFirmwareFile = AskWithOpenFileDialog;
    seams.ShowFailure = ShowFailureBox;
    seams.OpenHelp = OpenWithShell;
    seams.AskForAttention
        = [](HWND window, TAttention reason) { AskForAttentionBySystem(window, reason == TAttention::TransferFailed); };
    // Makes GetMessageW return 0 in RunMessageLoop, which then returns this 0 as the exit code.
    seams.WindowGone = [] { PostQuitMessage(0); };
    return seams;
}

TWin32MainWindow::TWin32MainWindow(std::unique_ptr<TLoaderRoot> root, TWin32ViewSeams viewSeams)
    : viewSeams_(std::move(viewSeams))
    , root_(std::move(root))
{
    CreateWindowAtDpi();
    CreateControls();
    ApplyDpi(dpi_);
    form_ = std::make_unique<TForm1>(*this, *root_);
    form_->Create();
}

TWin32MainWindow::~TWin32MainWindow()
{
    // The form goes while the controls it talks to still stand: taking the server down
    // may still deliver a request that writes to the log. Its root goes with it.
    form_.reset();
    root_.reset();
    if (window_ != nullptr)
        DestroyWindow(window_);
    for (HIMAGELIST glyphs : glyphs_)
        if (glyphs != nullptr)
            ImageList_Destroy(glyphs);
    if (picture_ != nullptr)
        DeleteObject(picture_);
    if (font_ != nullptr)
        DeleteObject(font_);
}

// ---------------------------------------------------------------------------------------
// Building and laying out

void TWin32MainWindow::CreateWindowAtDpi()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterWindowClass(instance, WindowProc);
    dpi_ = SystemDpi();
    const SIZE outer = WindowSizeForClient(ClientSizeAt(dpi_), Style, 0, dpi_);
    // Preset to the window's own size: should the work area not be had, both centring sums add 0
    // and the window lands at 0, 0.
    RECT desktop{0, 0, outer.cx, outer.cy};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    const int left = desktop.left + (desktop.right - desktop.left - outer.cx) / 2;
    const int top = desktop.top + (desktop.bottom - desktop.top - outer.cy) / 2;
    // The last argument, this, reaches WindowProc with WM_NCCREATE, which sets window_ before the
    // call returns.
    window_ = CreateWindowExW(0, ClassName, Utf8ToWide(T::WindowCaption).c_str(), Style, left, top, outer.cx, outer.cy, nullptr,
        nullptr, instance, this);
    if (window_ == nullptr)
        throw Exception("The main window cannot be created.");
    // The work area's monitor may have a scale of its own.
    const UINT actual = DpiOfWindow(window_);
    // The size was worked out for the system's scale. On a monitor with another one it is worked
    // out anew and centred again, before any control exists.
    if (actual != dpi_) {
        dpi_ = actual;
        const SIZE resized = WindowSizeForClient(ClientSizeAt(dpi_), Style, 0, dpi_);
        SetWindowPos(window_, nullptr, desktop.left + (desktop.right - desktop.left - resized.cx) / 2,
            desktop.top + (desktop.bottom - desktop.top - resized.cy) / 2, resized.cx, resized.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TWin32MainWindow::CreateControls()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Creation order is the keyboard order: the log, then the panel's buttons and box.
    Memo1 = TOperatorLog::Create(window_, Memo1Id);
    Panel2 = CreateRightPanel(window_, Panel2Id);
    StatusBar1 = TStatusBar::Create(window_, StatusBar1Id);
    log_ = TOperatorLog(Memo1);
    status_ = TStatusBar(StatusBar1);

    Image1 = CreatePictureBox(Panel2, Image1Id);
    BitBtn1 = CreateGlyphButton(Panel2, BitBtn1Id, Utf8ToWide(T::ChooseCaption).c_str());
    BitBtn2 = CreateGlyphButton(Panel2, BitBtn2Id, Utf8ToWide(T::AddressCaption).c_str());
    BitBtn3 = CreateGlyphButton(Panel2, BitBtn3Id, Utf8ToWide(T::HelpCaption).c_str());
    BitBtn4 = CreateGlyphButton(Panel2, BitBtn4Id, Utf8ToWide(T::ExitCaption).c_str());
    // Created after the buttons, so Tab reaches it last although it stands above them.
    CheckBox1
        = CreateWindowExW(0, L"BUTTON", Utf8ToWide(T::TestCaption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
            0, 0, 0, 0, Panel2, reinterpret_cast<HMENU>(static_cast<INT_PTR>(CheckBox1Id)), instance, nullptr);
    // LR_CREATEDIBSECTION keeps the bitmap's own pixel format instead of the screen's, and with it
    // the alpha that DrawPicture blends by.
    picture_ = static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(QUARNEL_IDB_IMAGE1), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));

    // A popup owned by window_, so the system destroys it along with the window. TTS_NOPREFIX
    // keeps an ampersand in a hint as it is written.
    Hints = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance, nullptr);
    AddHint(CheckBox1, T::TestHint);
    AddHint(BitBtn1, T::ChooseHint);
    AddHint(BitBtn2, T::AddressHint);
}

void TWin32MainWindow::AddHint(HWND control, const char* utf8Text)
{
    std::wstring text = Utf8ToWide(utf8Text);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The first flag says that uId is a control's handle, not a number. The second lets the
    // tooltip watch that control's mouse messages itself, so the message loop needn't relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text.data(); // copied by the control
    SendMessageW(Hints, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Creation and WM_GETDPISCALEDSIZE both take their size from here, so a window moved to another
// scale gets the same client area as one created there.
SIZE TWin32MainWindow::ClientSizeAt(UINT dpi) const
{
    return SIZE{ScaleToDpi(TForm1::ClientWidth, dpi), ScaleToDpi(TForm1::ClientHeight, dpi)};
}

// Used for the first layout as well as for each change of scale. The first time there is no old
// font and no old glyphs to free.
void TWin32MainWindow::ApplyDpi(UINT dpi)
{
    dpi_ = dpi;
    HFONT previous = font_;
    font_ = CreateWindowFont(dpi);
    // Panel2 and Image1 are left out because they draw no text.
    for (HWND control : {Memo1, StatusBar1, CheckBox1, BitBtn1, BitBtn2, BitBtn3, BitBtn4, Hints})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    // Only now, when the controls have the new font; until then they still draw with the old one.
    if (previous != nullptr)
        DeleteObject(previous);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (size_t i = 0; i < glyphs_.size(); ++i) {
        if (glyphs_[i] != nullptr)
            ImageList_Destroy(glyphs_[i]);
        glyphs_[i] = LoadGlyphs(instance, GlyphBitmaps[i], dpi);
    }
    status_.SetPanelWidths(dpi);
    // Comes last because it reads dpi_ and moves the controls, which then repaint with the new
    // font and glyphs.
    LayOut();
}

void TWin32MainWindow::LayOut()
{
    RECT client;
    GetClientRect(window_, &client);
    const int width = client.right;
    const int height = client.bottom;
    const int barHeight = ScaleToDpi(TStatusBar::BarHeight, dpi_);
    const int panelWidth = ScaleToDpi(TForm1::PanelWidth, dpi_);
    // Only the bar's height and the panel's width are scaled. The log takes what remains of the
    // client area, so rounding leaves no gap between the three.
    const int aboveBar = height - barHeight;
    MoveWindow(Memo1, 0, 0, width - panelWidth, aboveBar, TRUE);
    MoveWindow(Panel2, width - panelWidth, 0, panelWidth, aboveBar, TRUE);
    MoveWindow(StatusBar1, 0, aboveBar, width, barHeight, TRUE);
    MoveTo(Image1, Image1Place, dpi_);
    MoveTo(CheckBox1, CheckBox1Place, dpi_);
    MoveTo(BitBtn1, BitBtn1Place, dpi_);
    MoveTo(BitBtn2, BitBtn2Place, dpi_);
    MoveTo(BitBtn3, BitBtn3Place, dpi_);
    MoveTo(BitBtn4, BitBtn4Place, dpi_);
}

void TWin32MainWindow::Show(int showCommand)
{
    if (window_ == nullptr)
        return;
    ShowWindow(window_, showCommand);
    // Paints at once instead of waiting for the message loop to get round to it.
    UpdateWindow(window_);
}

// ---------------------------------------------------------------------------------------
// The window procedure: messages into the form's handlers

LRESULT CALLBACK TWin32MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Some messages come even before WM_NCCREATE; they find no object yet and get the default
    // handling below.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TWin32MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TWin32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT TWin32MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A copy, because Forget clears window_ during WM_NCDESTROY and DefWindowProcW still needs the
    // handle after it.
    HWND window = window_;
    switch (message) {
    case WM_COMMAND:
        // BN_CLICKED is 0, and so is the high word when the dialog keys send IDOK for Enter, so
        // both get through. Other notices, such as the log's, are dropped.
        if (HIWORD(wParam) == BN_CLICKED)
            OnCommand(LOWORD(wParam));
        return 0;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_SETCURSOR:
        // A child's default handling asks its parents first, so TRUE here also sets the cursor
        // over the controls. Caption and frame keep their usual one.
        if (busy_ && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_DRAWITEM:
        if (OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
            return TRUE;
        break;
    case WM_CTLCOLORSTATIC:
        // A read-only box would be grey; the log reads like a page, as a memo does.
        if (reinterpret_cast<HWND>(lParam) == Memo1) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            // The system owns this brush; it must not be deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_ACTIVATE:
        // The focus is still on the control when the window loses activation. It is noted here,
        // and WM_SETFOCUS gives it back when the window is active again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window, focus))
                lastFocus_ = focus;
        }
        break;
    case WM_SETFOCUS:
        if (Memo1 != nullptr)
            SetFocus(lastFocus_ != nullptr && IsWindow(lastFocus_) ? lastFocus_ : Memo1);
        return 0;
    // With a low word other than 0 in lParam, wParam is the control itself; otherwise wParam gives
    // the direction, and anything but 0 means backwards.
    case WM_NEXTDLGCTL: {
        // The log, a multi-line box, takes Tab itself and asks its parent for the next
        // control, as a dialog would give it; this window is no dialog, so it answers.
        HWND next = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
        if (next != nullptr)
            SetFocus(next);
        return 0;
    }
    case WM_GETDPISCALEDSIZE: {
        // The client area keeps its design size at every scale, to the pixel.
        *reinterpret_cast<SIZE*>(lParam) = WindowSizeForClient(ClientSizeAt(LOWORD(wParam)), Style, 0, LOWORD(wParam));
        // TRUE makes the system use this size for the rectangle it suggests with WM_DPICHANGED,
        // which OnDpiChanged takes over unchanged.
        return TRUE;
    }
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DESTROY:
        // The controls still stand here and go right after: the box's last word is kept
        // for a request the hand-over may still bring, and no new one is taken.
        testModeAtDestroy_ = TestModeChecked();
        if (form_)
            form_->Run(&TForm1::FormDestroy);
        // The button is about to go; nothing more is shown on it.
        taskbar_.Show(nullptr, TTaskbarProgress::None, 0);
        KillTimer(window, TickerTimerId);
        // Waits still running are dropped without being called.
        for (const auto& wait : waits_)
            KillTimer(window, wait.first);
        waits_.clear();
        if (viewSeams_.WindowGone)
            viewSeams_.WindowGone();
        return 0;
    // The last message a window gets. With the user data cleared, WindowProc no longer reaches the
    // object through this handle.
    case WM_NCDESTROY:
        Forget();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        // The number is only known at run time, so it can't be a case label.
        if (message == TTaskbarButton::ButtonCreatedMessage())
            taskbar_.ButtonCreated(window);
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void TWin32MainWindow::OnCommand(int id)
{
    // Null while the form is being constructed and once the destructor has begun to take it down.
    if (!form_)
        return;
    switch (id) {
    case BitBtn1Id:
        form_->Run(&TForm1::BitBtn1Click);
        break;
    case BitBtn2Id:
        form_->Run(&TForm1::BitBtn2Click);
        break;
    case BitBtn3Id:
        form_->Run(&TForm1::BitBtn3Click);
        break;
    case BitBtn4Id:
        form_->Run(&TForm1::BitBtn4Click);
        break;
    case IDOK: {
        // Enter: the focused button is the one pressed, as in any dialog.
        HWND focus = GetFocus();
        // BM_CLICK comes back as the button's own BN_CLICKED, so Enter and a mouse click run the
        // same handler. With the focus in the log or on the box nothing is pressed.
        for (HWND button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
            if (focus == button && IsWindowEnabled(button))
                SendMessageW(button, BM_CLICK, 0, 0);
        break;
    }
    // IDCANCEL, which the dialog keys send for Escape, ends here too, so Escape doesn't close the
    // window.
    default:
        break;
    }
}

void TWin32MainWindow::OnTimer(UINT_PTR id)
{
    if (id == TickerTimerId) {
        if (form_)
            form_->Run(&TForm1::Timer1Timer);
        return;
    }
    const auto wait = waits_.find(id);
    // A tick may already be queued when its timer is stopped; it finds no entry and is ignored.
    if (wait == waits_.end())
        return;
    KillTimer(window_, id);
    // Moved out and erased before the call, because then may start another wait or close the
    // window, which clears waits_.
    const std::function<void()> then = std::move(wait->second);
    waits_.erase(wait);
    then();
}

bool TWin32MainWindow::OnDrawItem(const DRAWITEMSTRUCT& item)
{
    switch (item.CtlID) {
    case Image1Id:
        DrawPicture(item, picture_);
        return true;
    case BitBtn1Id:
    case BitBtn2Id:
    case BitBtn3Id:
    case BitBtn4Id:
        // The ids run on without a gap: BitBtn1Id is 106 and BitBtn3Id 108, which gives index 2.
        DrawGlyphButton(item, glyphs_[item.CtlID - BitBtn1Id], dpi_);
        return true;
    default:
        return false;
    }
}

void TWin32MainWindow::OnDpiChanged(UINT dpi, const RECT& suggested)
{
    // The window takes its new size first, since LayOut, called by ApplyDpi, reads the client
    // area.
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
        suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyDpi(dpi);
    InvalidateRect(window_, nullptr, TRUE);
}

void TWin32MainWindow::RefreshCursor()
{
    // The cursor changes at once when it is over the window, not at the next move.
    POINT point;
    if (window_ == nullptr || !GetCursorPos(&point))
        return;
    HWND under = WindowFromPoint(point);
    // The pointer is over some other window, whose cursor is not ours to change.
    if (under == nullptr || (under != window_ && !IsChild(window_, under)))
        return;
    // WM_SETCURSOR wants the hit code in the low word and the mouse message in the high one, so
    // the control under the pointer is asked for its hit code first.
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

// Afterwards the form's calls do no harm to a missing window: log_ holds a null handle and ignores
// text, and TestModeChecked falls back on the value kept at WM_DESTROY.
void TWin32MainWindow::Forget()
{
    window_ = nullptr;
    lastFocus_ = nullptr;
    Memo1 = StatusBar1 = Panel2 = Image1 = CheckBox1 = nullptr;
    BitBtn1 = BitBtn2 = BitBtn3 = BitBtn4 = Hints = nullptr;
    log_ = TOperatorLog();
    status_ = TStatusBar();
    busy_ = false;
    tickerRunning_ = false;
}

// ---------------------------------------------------------------------------------------
// What the form asks of the window

void TWin32MainWindow::AppendLogLine(const std::string& utf8Text)
{
    log_.AppendLine(utf8Text);
}

void TWin32MainWindow::DropOldestLogLines(int count)
{
    log_.DropFirstLines(count);
}

void TWin32MainWindow::SetPanelText(int panel, const std::string& utf8Text)
{
    status_.SetPanelText(panel, utf8Text);
}

bool TWin32MainWindow::TestModeChecked() const
{
    if (CheckBox1 == nullptr)
        return testModeAtDestroy_;
    return SendMessageW(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TWin32MainWindow::SetBusyCursor(bool busy)
{
    // Set before the refresh, which sends WM_SETCURSOR, and its handler reads busy_.
    busy_ = busy;
    RefreshCursor();
}

void TWin32MainWindow::SetTickerRunning(bool running)
{
    // Starting a timer that already runs would begin its second anew, so a repeated request
    // changes nothing.
    if (window_ == nullptr || running == tickerRunning_)
        return;
    if (running)
        SetTimer(window_, TickerTimerId, TickerIntervalMs, nullptr);
    else
        KillTimer(window_, TickerTimerId);
    tickerRunning_ = running;
}

std::optional<std::string> TWin32MainWindow::AskFirmwareFile(const TOpenDialog& dialog)
{
    // This seam, ShowFailure and OpenHelp must be set, as calling an empty std::function throws.
    // WindowGone and AskForAttention may stay empty.
    return viewSeams_.AskFirmwareFile(window_, dialog);
}

void TWin32MainWindow::ShowFailure(const std::string& utf8Text)
{
    viewSeams_.ShowFailure(window_, utf8Text);
}

void TWin32MainWindow::OpenHelp(const std::string& utf8Path)
{
    viewSeams_.OpenHelp(window_, utf8Path);
}

void TWin32MainWindow::Close()
{
    // WM_DESTROY and WM_NCDESTROY are handled before this returns, so FormDestroy runs inside the
    // call and window_ is null after it.
    if (window_ != nullptr)
        DestroyWindow(window_);
}

void TWin32MainWindow::SetAddressButtonEnabled(bool enabled)
{
    if (BitBtn2 != nullptr)
        EnableWindow(BitBtn2, enabled ? TRUE : FALSE);
}

void TWin32MainWindow::WaitThen(int milliseconds, std::function<void()> then)
{
    // Without a window there is no timer, and then is dropped uncalled.
    if (window_ == nullptr)
        return;
    // Counts up from 100, clear of the ticker's id 1.
    const UINT_PTR id = nextWaitId_++;
    waits_.emplace(id, std::move(then));
    // Even 0 or a negative time doesn't call then from here; it runs from OnTimer once the message
    // loop delivers the tick.
    SetTimer(window_, id, static_cast<UINT>(milliseconds < 0 ? 0 : milliseconds), nullptr);
}

void* TWin32MainWindow::OwnerWindow()
{
    return window_;
}

std::string TWin32MainWindow::ShortDateText(int year, int month, int day) const
{
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(year);
    date.wMonth = static_cast<WORD>(month);
    date.wDay = static_cast<WORD>(day);
    wchar_t text[128] = {};
    // The year is tested as an int because WORD would wrap: 67560 would become 2024. A date that
    // doesn't exist, such as month 13, makes the call fail and gives an empty text too.
    if (year < 1601 || year > 30827
        || GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 128, nullptr) == 0)
        return {};
    return WideToUtf8(text);
}

void TWin32MainWindow::SetWindowTitle(const std::string& utf8Text)
{
    if (window_)
        SetWindowTextW(window_, Utf8ToWide(utf8Text).c_str());
}

void TWin32MainWindow::SetTaskbarProgress(TTaskbarProgress look, int percent)
{
    taskbar_.Show(window_, look, percent);
}

bool TWin32MainWindow::WindowInFront() const
{
    // A dialog or message box in front is a window of its own, so the answer is then false.
    return window_ != nullptr && GetForegroundWindow() == window_;
}

void TWin32MainWindow::AskForAttention(TAttention reason)
{
    if (window_ != nullptr && viewSeams_.AskForAttention)
        viewSeams_.AskForAttention(window_, reason);
}

// ---------------------------------------------------------------------------------------

int RunMessageLoop(HWND window)
{
    MSG message;
    // Ends on 0 for WM_QUIT and on -1 for an error. The null filter takes messages for all of the
    // thread's windows, not just this one.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A message that IsDialogMessageW takes has been dispatched already and must not go out
        // twice. Once the window has gone, the rest are dispatched plainly.
        if (IsWindow(window) && IsDialogMessageW(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

} // namespace quarnel::win32
