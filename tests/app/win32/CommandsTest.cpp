// The operator's buttons clicked in the Win32 window (BM_CLICK): "Файл rom" with the
// dialog answered, "Справка" with and without the help document, "Выход", and the "Тест"
// box that the serving handler reads.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "WindowFixture.h"
#include "hostaddr/BenchWatch.h"
#include "platform/WideText.h"

namespace quarnel::test {
namespace {

using Win32Commands = WindowTest;

// Clicks the buttons of a real Win32 window and checks what the operator would see: log lines,
// panels, dialogs and failures. The fixture records what the window asks of the outside: a test
// queues its answers in DialogAnswers before the click and reads DialogsShown, Failures or
// HelpOpened after it. Seams that a test replaces are set before Start(). Two tests need a second
// thread: one answers the system's own file dialog, the other keeps a firewall reading open while
// a button is clicked.
TEST_F(Win32Commands, ChooseFirmwareShowsTheDialogWithTheFormsSettingsAndTakesTheAnswer)
{
    WriteBytes(dir_ / "fw.bin", Payload(1000, 3));
    Start();
    // Start() may log lines of its own, so the click's lines are counted from here.
    const size_t before = Log().size();
    DialogAnswers = {PathOf("fw.bin")};
    Click(Window().BitBtn1);

    ASSERT_EQ(DialogsShown.size(), 1u);
    const TOpenDialog& shown = DialogsShown.front();
    EXPECT_EQ(shown.InitialDir, Folder());
    EXPECT_EQ(shown.FileName, PathOf("162-rus.rom"));
    EXPECT_EQ(shown.DefaultExt, ".rom");
    const std::vector<std::pair<std::string, std::string>> filter
        = {{"Файлы прошивок rom", "*.rom"}, {"Файлы прошивок bin", "*.bin"}};
    EXPECT_EQ(shown.FilterEntries(), filter);

    const auto log = Log();
    // An ASSERT, because the indexing below would run past the end of a shorter log.
    ASSERT_EQ(log.size(), before + 4);
    EXPECT_EQ(log[before], "Выбрана прошивка: " + PathOf("fw.bin"));
    EXPECT_EQ(log[before + 1], "Формат bin не имеет заголовка.");
    EXPECT_EQ(log[before + 2], "Готов к загрузке на плеер . . .");
    // The number is grouped by no-break spaces (U+00A0), with another before the unit; ordinary
    // spaces would not match.
    EXPECT_EQ(log[before + 3], "Файл прошивки bin не проверяется, плеер получит его как есть: 1\u00A0000\u00A0байт");
    EXPECT_EQ(Panel(1), "\tON");
    EXPECT_EQ(Panel(2), PathOf("fw.bin"));
    EXPECT_NE(ServerPort(), 0);
}

TEST_F(Win32Commands, ACancelledDialogChangesNothing)
{
    Start();
    const auto log = Log();
    DialogAnswers = {std::nullopt};
    Click(Window().BitBtn1);
    EXPECT_EQ(DialogsShown.size(), 1u);
    EXPECT_EQ(Log(), log);
    EXPECT_EQ(Panel(1), "\tOFF");
    EXPECT_EQ(Panel(2), "Файл прошивки 162-rus.rom не найден . . .");
    EXPECT_EQ(ServerPort(), 0);
}

TEST_F(Win32Commands, AMissingRomImageShowsItsFailureInTheMessageBoxSeam)
{
    Start();
    DialogAnswers = {PathOf("gone.rom")};
    Click(Window().BitBtn1);
    // Choosing and loading are separate steps: the path is logged as chosen and panel 1 goes to
    // ON, although the file is missing and one failure is shown.
    ASSERT_EQ(Failures.size(), 1u);
    EXPECT_NE(Failures[0].find("gone.rom"), std::string::npos) << Failures[0];
    EXPECT_TRUE(LogHas("Выбрана прошивка: " + PathOf("gone.rom")));
    EXPECT_EQ(Panel(1), "\tON");
}

TEST_F(Win32Commands, HelpOpensTheDocumentBesideTheProgramOrSaysItIsMissing)
{
    Start();
    Click(Window().BitBtn3);
    EXPECT_TRUE(HelpOpened.empty());
    EXPECT_EQ(Log().back(), "Файл помощи quarnel.mht не найден");

    // The document appears only after the first click, so the second passes only if the click
    // looks for the file anew.
    WriteBytes(dir_ / "quarnel.mht", {'M', 'I', 'M', 'E'});
    const size_t before = Log().size();
    Click(Window().BitBtn3);
    ASSERT_EQ(HelpOpened.size(), 1u);
    EXPECT_EQ(HelpOpened[0], PathOf("quarnel.mht"));
    EXPECT_EQ(Log().size(), before);
}

TEST_F(Win32Commands, ExitClosesTheWindowAndEndsTheLoopOnce)
{
    Start();
    // Kept from before the click, because Window().Handle() is null once the window has gone and
    // IsWindow needs the old value.
    HWND window = Window().Handle();
    Click(Window().BitBtn4);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Window().Handle(), nullptr);
    EXPECT_EQ(WindowGoneCount, 1);
    // What the form still says after the window has gone goes nowhere, quietly.
    Window().AppendLogLine("after");
    Window().SetPanelText(1, "x");
    Window().SetTickerRunning(true);
    Window().WaitThen(1, [] {});
}

TEST_F(Win32Commands, TheCloseBoxEndsTheProgramLikeExit)
{
    Start();
    HWND window = Window().Handle();
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpFor(50);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(WindowGoneCount, 1);
}

// The system's own file dialog (GetOpenFileNameW), answered from another thread by typing
// a name into it and pressing Open, as the operator does.
HWND FindDialogOwnedBy(HWND owner)
{
    // EnumWindows passes one LPARAM to a plain function, so the lambda can capture nothing: the
    // owner goes in and the window found comes out through this struct.
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            // #32770 is the class of the system's dialogs in general, message boxes among them, so
            // the owner and the visibility narrow the search.
            if (std::wstring(className) == L"#32770" && GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window)) {
                s->found = window;
                // Stops at the first match. EnumWindows then returns FALSE as well, so its result
                // cannot tell success and found is used instead.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<std::wstring> ComboItems(HWND combo)
{
    std::vector<std::wstring> items;
    const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    // A missing combo box answers 0 and gives an empty list, which the caller below takes as not
    // filled yet.
    for (LRESULT i = 0; i < count && i < 16; ++i) {
        // The length leaves out the closing zero that CB_GETLBTEXT writes, hence the + 1. For a
        // 5-character item 6 are allocated, and the resize cuts back to the 5 copied.
        std::wstring item(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        item.resize(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        items.push_back(item);
    }
    return items;
}

TEST_F(Win32Commands, TheSystemsFileDialogOffersTheFiltersAndProposesTheCurrentName)
{
    WriteBytes(dir_ / "fw.bin", Payload(100, 4));
    ViewSeams = win32::ProductionViewSeams();
    Start();
    HWND owner = Window().Handle();
    const std::wstring typed = Utf8ToWide(PathOf("fw.bin"));
    // Written by the operator's thread and read here only after join(), so it needs no lock.
    struct Seen {
        std::wstring proposed;
        std::vector<std::wstring> filters;
        LRESULT selected = -1;
        bool found = false;
    } seen;
    // The click below does not return while the modal dialog is open, so the answer has to come
    // from another thread, started before the click.
    std::jthread operatorHand([&] {
        // 1500 tries of 20 ms make the 30 s that the failure message names. Filling the dialog
        // gets its own bound further down, 500 waits of 20 ms or 10 s.
        for (int tries = 0; tries < 1500; ++tries) {
            if (HWND dialog = FindDialogOwnedBy(owner)) {
                // cmb13 (0x47C) is the explorer dialog's file name box, cmb1 (0x470) its
                // filter. The dialog fills them after it shows: read them once both hold
                // something, or at the bound, whatever they hold then.
                const auto filled = [&] {
                    return !WindowText(GetDlgItem(dialog, 0x47C)).empty() && ComboItems(GetDlgItem(dialog, 0x470)).size() >= 2;
                };
                for (int waits = 0; waits < 500 && !filled(); ++waits) {
                    Sleep(20);
                }
                seen.proposed = WindowText(GetDlgItem(dialog, 0x47C));
                seen.filters = ComboItems(GetDlgItem(dialog, 0x470));
                seen.selected = SendMessageW(GetDlgItem(dialog, 0x470), CB_GETCURSEL, 0, 0);
                seen.found = true;
                SetWindowTextW(GetDlgItem(dialog, 0x47C), typed.c_str());
                // Posted rather than sent, so this thread does not wait for the dialog to close.
                // The name must be in the box before Open is pressed.
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(20);
        }
    });
    Click(Window().BitBtn1);
    operatorHand.join();

    ASSERT_TRUE(seen.found) << "no file dialog within 30 s";
    EXPECT_EQ(Utf8(seen.proposed), "162-rus.rom");
    ASSERT_EQ(seen.filters.size(), 2u);
    EXPECT_EQ(Utf8(seen.filters[0]).rfind("Файлы прошивок rom", 0), 0u) << Utf8(seen.filters[0]);
    EXPECT_EQ(Utf8(seen.filters[1]).rfind("Файлы прошивок bin", 0), 0u) << Utf8(seen.filters[1]);
    EXPECT_EQ(seen.selected, 0);
    EXPECT_EQ(Panel(2), PathOf("fw.bin"));
    EXPECT_TRUE(LogHas("Формат bin не имеет заголовка."));
}

// The firewall's rules take seconds to enumerate on a PC with hundreds of them: the
// reading runs on the watcher's thread, and the window answers the operator meanwhile.
TEST_F(Win32Commands, TheWindowAnswersAClickWhileASlowFirewallReadingRuns)
{
    struct TGate {
        std::mutex Mutex;
        std::condition_variable Released;
        bool Open = false;
        bool Reading = false;
    };
    // Shared, because the lambda stored in WatchBench and the reading itself keep using the gate,
    // and they can outlive this test's locals.
    auto gate = std::make_shared<TGate>();
    WatchBench = [gate](TBenchHandler handler) {
        TBenchReading reading;
        reading.RereadMs = 60000;
        reading.Read = [gate](const std::function<void(const TBenchSnapshot&)>& early) {
            TAdapterRecord port;
            port.Name = "Ethernet 2";
            port.PhysicalWired = true;
            // The early snapshot has the address but no firewall verdict (nullopt), so the address
            // line can be logged while the verdict is still awaited.
            early(DrawBench({port}, {"10.20.30.40"}, std::nullopt, true, {}));
            std::unique_lock lock(gate->Mutex);
            gate->Reading = true;
            // The 5 s bound lets the watcher's thread end even if a failed ASSERT leaves the gate
            // closed. While it waits the mutex is free, so the test can look at Reading; the
            // predicate covers a gate opened beforehand and a false wake-up.
            gate->Released.wait_for(lock, std::chrono::seconds(5), [&] { return gate->Open; });
            gate->Reading = false;
            const TFirewallVerdict blocks{true, true, false, {"the firewall's verdict"}, {}};
            return DrawBench({port}, {"10.20.30.40"}, blocks, true, {});
        };
        return StartBenchWatch(std::move(reading), std::move(handler));
    };
    Start();
    ASSERT_TRUE(PumpUntil([&] { return LogHas("IP адрес этого компьютера: 10.20.30.40 [необходимо поменять]"); }, 10000));
    // The address line alone is not enough to go on: early() runs before Reading is set, and a
    // click in between would prove nothing.
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::lock_guard lock(gate->Mutex);
            return gate->Reading;
        },
        10000));
    Click(Window().BitBtn3);
    EXPECT_TRUE(LogHas("Файл помощи quarnel.mht не найден"));
    {
        std::lock_guard lock(gate->Mutex);
        // Checked under the lock, so the reading cannot end between the two checks and the opening
        // of the gate.
        EXPECT_TRUE(gate->Reading) << "the click was answered while the firewall was being read";
        EXPECT_FALSE(LogHas("the firewall's verdict"));
        gate->Open = true;
    }
    // Notified after the lock is given up, so the woken thread can take the mutex at once.
    gate->Released.notify_all();
    EXPECT_TRUE(PumpUntil([&] { return LogHas("the firewall's verdict"); }, 10000));
}

} // namespace
} // namespace quarnel::test
