#include "WindowFixture.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/RomPacker.h"
#include "app/FormSeams.h"
#include "app/LoaderRoot.h"
#include "hostaddr/BenchWatch.h"
#include "hostaddr/ProgramLauncher.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "platform/WideText.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {

namespace {

// The address command is not what these tests drive; nothing may start netsh here.
class TNoLauncher : public TProgramLauncher {
public:
    void LaunchInOrder(const std::vector<TProgramLaunch>&) override { }
};

std::filesystem::path FreshFolder()
{
    static std::atomic<int> counter{0};
    // The process id keeps parallel runs apart and the counter the tests of one run: process 1234
    // gets quarnel-win-1234-0, then -1. An earlier process may have had the same id, so leftovers
    // are removed below.
    auto folder = std::filesystem::temp_directory_path()
        / ("quarnel-win-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The bench as the test sets it, drawn afresh for each look the window asks for.
class TBenchStandIn : public TBenchWatch {
public:
    TBenchStandIn(std::function<TBenchSnapshot()> draw, TBenchHandler handler)
        : draw_(std::move(draw))
        , handler_(std::move(handler))
    {
        Hand(draw_());
    }
    ~TBenchStandIn() override { *alive_ = false; }

    int LookAgain() override
    {
        const int look = ++looks_;
        MainThread::Queue([this, alive = alive_, look] {
            if (!*alive)
                return;
            TBenchSnapshot picture = draw_();
            picture.Answers = look;
            Hand(picture);
        });
        return look;
    }

private:
    // As the watcher hands a picture over: with what changed since the last one.
    void Hand(const TBenchSnapshot& picture)
    {
        TBenchNews news;
        news.Picture = std::make_shared<const TBenchSnapshot>(picture);
        if (last_)
            news.Changes = BenchChanges(*last_, picture);
        last_ = news.Picture;
        handler_(news);
    }

    std::function<TBenchSnapshot()> draw_;
    std::shared_ptr<const TBenchSnapshot> last_;
    TBenchHandler handler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int looks_ = 0;
};

} // namespace

WindowTest::WindowTest()
    : dir_(FreshFolder())
    , pump_(std::make_unique<win32::TMainThreadPump>())
{
    static const bool controlsReady = [] {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)controlsReady;
}

WindowTest::~WindowTest()
{
    // The window goes first because its seams point back into this fixture and it may hold files
    // in dir_. The pump must outlast the drain below.
    window_.reset();
    // Whatever the window left in the queue (a timer, a posted hand-over) goes with it.
    PumpFor(0);
    pump_.reset();
    // The error_code overload does not throw on a failed removal, which in a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

win32::TWin32MainWindow& WindowTest::Start()
{
    TFormSeams seams;
    const std::string folder = Folder();
    seams.ExecutablePath = [folder] { return folder + "\\quarnel.exe"; };
    seams.ServerPort = Port;
    seams.WatchBench = [this](TBenchHandler handler) {
        return std::make_unique<TBenchStandIn>(
            [this] { return DrawBench(Adapters, {LocalIP}, std::nullopt, true, {}); }, std::move(handler));
    };
    if (WatchBench)
        seams.WatchBench = WatchBench;
    seams.MakeLauncher
        = MakeLauncher ? MakeLauncher : [] { return std::unique_ptr<TProgramLauncher>(std::make_unique<TNoLauncher>()); };
    if (MakeAddressPlan)
        seams.MakeAddressPlan = MakeAddressPlan;

    win32::TWin32ViewSeams view;
    if (ViewSeams) {
        view = *ViewSeams;
    } else {
        view.AskFirmwareFile = [this](HWND, const TOpenDialog& dialog) { return AnswerDialog(dialog); };
        view.ShowFailure = [this](HWND, const std::string& text) { Failures.push_back(text); };
        view.OpenHelp = [this](HWND, const std::string& path) { HelpOpened.push_back(path); };
        view.AskForAttention = [this](HWND window, TAttention reason) { AttentionAsked.emplace_back(window, reason); };
    }
    view.WindowGone = [this] { ++WindowGoneCount; };
    // Left hidden: under Wine without a window manager every shown window that is hidden
    // or destroyed again costs two seconds of waiting for one, and a visible log control
    // repaints its scroll bar for every line. Nothing here depends on being seen.
    window_ = std::make_unique<win32::TWin32MainWindow>(std::make_unique<TLoaderRoot>(std::move(seams)), view);
    if (ShowAtStart)
        window_->Show(SW_SHOWNOACTIVATE);
    PumpFor(0);
    // The chosen image's whole check reports before the test goes on.
    PumpUntil([this] { return !window_->Form().ImageCheckPending(); }, 20000);
    return *window_;
}

std::string WindowTest::Folder() const
{
    return PathToUtf8(dir_);
}

// Splits at CR LF and keeps empty lines in the middle, but a closing CR LF adds none:
// "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> WindowTest::Log() const
{
    const std::wstring text = WindowText(window_->Memo1);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            lines.push_back(Utf8(text.substr(start)));
            break;
        }
        lines.push_back(Utf8(text.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

// Panels count from 1 here and from 0 in the control. The length is in the low word of the reply;
// the extra character is room for the terminator, cut off again afterwards.
std::string WindowTest::Panel(int panel) const
{
    HWND bar = window_->StatusBar1;
    const auto index = static_cast<WPARAM>(panel - 1);
    const auto length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, index, 0));
    std::wstring text(length + 1u, L'\0');
    SendMessageW(bar, SB_GETTEXTW, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return Utf8(text);
}

int WindowTest::ServerPort() const
{
    const auto& bindings = window_->Form().TrivialFTPServer1->Bindings;
    return bindings.empty() || !window_->Form().TrivialFTPServer1->Active() ? 0 : bindings.front()->Port;
}

// Sent, not posted: returns only when the button's handler has, including any modal dialog it
// opens.
void WindowTest::Click(HWND button)
{
    SendMessageW(button, BM_CLICK, 0, 0);
}

// Empties the queue before asking done(), and asks done() before looking at the clock, so even a
// timeout of 0 makes one full pass.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Wakes for a message or after 10 ms, because another thread may change what done() looks
        // at without sending any message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

bool WindowTest::LogHas(const std::string& line) const
{
    const auto lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

RomHeader GoodHeader()
{
    RomHeader header;
    header.PackerVersion = "1.0";
    header.FirmwareVersion = "2.17.3";
    header.PlayerModel = Cp1251("Велмора MX-410");
    header.BuildDate = CalendarToBuildDate({2026, 11, 20});
    header.Description = Cp1251("Русская прошивка\r\nновое меню");
    return header;
}

std::string Cp1251(const char* utf8)
{
    return Utf8ToCp1251(utf8).value();
}

void WriteRom(const std::filesystem::path& path, const RomHeader& header, const std::vector<uint8_t>& payload)
{
    TMemoryStream source(payload);
    TFileStream out(path, fmCreate);
    PackRomImage(source, out, header, 6);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Repeatable bytes from a linear congruential generator that relies on 32-bit wrap-around. The top
// byte is used because the low bits repeat soonest. Seed 0 starts at state 1, which becomes
// 1015568748 and gives 60 as the first byte.
std::vector<uint8_t> Payload(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::wstring WindowText(HWND window)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string Utf8(const std::wstring& text)
{
    return WideToUtf8(text);
}

} // namespace quarnel::test
