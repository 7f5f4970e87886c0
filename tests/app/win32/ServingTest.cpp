// Players served by the Win32 window: a loopback TFTP client on a thread of its own
// fetches while the window's message loop (or a modal loop inside it) serves the
// server's hand-over to the main thread.
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "TestPeer.h"
#include "WindowFixture.h"
#include "platform/WideText.h"

namespace quarnel::test {
namespace {

using quarnel::testing::TestPeer;

constexpr int BlockSize = 512;
const std::string Completion = "Прошивка залита в плеер, подождите 3-5 минут ...";

// Blocks count from 1, as in TFTP. With 20557 bytes, block 41 runs from 20480 to 20557 and holds
// 77. A block beyond size / BlockSize + 1 would put from past the end, so callers stay within that
// count.
std::string Block(const std::vector<uint8_t>& bytes, size_t block)
{
    const size_t from = (block - 1) * BlockSize;
    const size_t to = std::min(from + BlockSize, bytes.size());
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Fetches the whole image as a player does, checking every block as it arrives. After
// the first block it calls afterFirstBlock (which may hold the player there a moment).
::testing::AssertionResult FetchAll(
    int port, const std::vector<uint8_t>& expected, const std::function<void()>& afterFirstBlock = {})
{
    TestPeer peer(port);
    peer.sendRrq("whatever-the-player-asks.img");
    // A TFTP transfer ends with a block shorter than 512 bytes, hence the + 1: 20000 bytes make 39
    // full blocks and one of 32, and an exact multiple would end with an empty block.
    const size_t blocks = expected.size() / BlockSize + 1;
    for (size_t block = 1; block <= blocks; ++block) {
        auto data = peer.expectData(static_cast<uint16_t>(block), Block(expected, block));
        if (!data)
            return data << " (block " << block << " of " << blocks << ")";
        // Runs before the ACK goes out, so the server cannot move on to block 2 and the transfer
        // stays open for as long as the callback takes.
        if (block == 1 && afterFirstBlock)
            afterFirstBlock();
        peer.sendAck(static_cast<uint16_t>(block));
    }
    return ::testing::AssertionSuccess();
}

// A player's fetch on a thread of its own.
class PlayerThread {
public:
    PlayerThread(int port, std::vector<uint8_t> expected, std::function<void()> afterFirstBlock = {})
        : expected_(std::move(expected))
        , thread_([this, port, afterFirstBlock] {
            result_ = FetchAll(port, expected_, afterFirstBlock);
            finished_ = true;
        })
    {
    }
    ~PlayerThread() { Join(); }
    // A join dispatches no messages, and the server needs the window's thread for its hand-over,
    // so the tests pump until Finished() before they ask for Result(). The joinable() check lets
    // the destructor call this again.
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool Finished() const { return finished_; }
    ::testing::AssertionResult Result()
    {
        Join();
        return result_;
    }

private:
    std::vector<uint8_t> expected_;
    ::testing::AssertionResult result_ = ::testing::AssertionFailure() << "the player did not finish";
    std::atomic<bool> finished_{false};
    // Has to stay the last member: the thread starts in the initialiser list and uses expected_,
    // result_ and finished_, which must exist by then.
    std::thread thread_;
};

// Sends what the system sends when the mouse moves over the control, then compares cursors by
// handle, which works because system cursors are shared. Must run on the window's thread, since
// GetCursor does not report another thread's cursor.
bool ShowsHourglassOver(HWND control)
{
    SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
}

bool CanOpenExclusively(const std::filesystem::path& path)
{
    // A share mode of 0 makes the open fail while another handle has the file open for reading or
    // writing. A missing file gives false too.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

struct ImageCase {
    const char* name;
    bool rom;
    const char* startLine;
};

class Win32Serving : public WindowTest, public ::testing::WithParamInterface<ImageCase> { };

// Runs once with the default .rom, which the window finds by itself at start, and once with a raw
// .bin chosen through the file dialog.
TEST_P(Win32Serving, ThePlayerGetsTheImageByteForByteWhileTheWindowShowsTheTransfer)
{
    const ImageCase& image = GetParam();
    // 40 full blocks and a short one, 20557 bytes in all, the figure the last log line must show.
    const auto payload = Payload(40 * BlockSize + 77, 5);
    if (image.rom) {
        WriteRom(dir_ / image.name, GoodHeader(), payload);
    } else {
        WriteBytes(dir_ / image.name, payload);
        DialogAnswers = {PathOf(image.name)};
    }
    Start();
    if (!image.rom)
        Click(Window().BitBtn1);
    ASSERT_EQ(Panel(2), PathOf(image.name));
    const int port = ServerPort();
    ASSERT_NE(port, 0);
    const size_t before = Log().size();

    // The player waits after the first block until the window has been looked at.
    std::promise<void> looked;
    std::shared_future<void> lookedAt = looked.get_future().share();
    // The 10 s limit matters when an assertion below returns early: looked is then never set, and
    // the player's destructor still has to join the thread.
    PlayerThread player(port, payload, [lookedAt] { lookedAt.wait_for(std::chrono::seconds(10)); });
    ASSERT_TRUE(PumpUntil([&] { return LogHas("Адрес плеера: 127.0.0.1"); }, 20000)) << "no request reached the window";
    EXPECT_TRUE(ShowsHourglassOver(Window().Memo1));
    EXPECT_TRUE(ShowsHourglassOver(Window().BitBtn1)) << "the hourglass covers the panel's controls too";
    looked.set_value();

    // Both conditions are needed: the player finishes on its own thread, while the completion line
    // appears only when this loop dispatches the server's hand-over.
    EXPECT_TRUE(PumpUntil([&] { return player.Finished() && LogHas(Completion); }, 60000));
    EXPECT_TRUE(player.Result());
    const auto log = Log();
    ASSERT_EQ(log.size(), before + 6);
    EXPECT_EQ(log[before], image.startLine);
    EXPECT_EQ(log[before + 1], "Адрес плеера: 127.0.0.1");
    EXPECT_EQ(log[before + 2], "Плеер запросил файл: whatever-the-player-asks.img");
    EXPECT_EQ(log[before + 3], Completion);
    EXPECT_EQ(log[before + 4], "Не выключайте плеер, пока он не запустится.");
    EXPECT_EQ(log[before + 5].rfind("Плеер 127.0.0.1: передано 20\u00A0557\u00A0байт за ", 0), 0u) << log[before + 5];
    EXPECT_FALSE(ShowsHourglassOver(Window().Memo1));
    EXPECT_EQ(Panel(3), "");
    // The ticker was stopped, not only emptied.
    PumpFor(1300);
    EXPECT_EQ(Panel(3), "");
    EXPECT_TRUE(CanOpenExclusively(dir_ / image.name)) << "the image's file is released after the transfer";
}

// The generator names the cases Rom and Bin because GoogleTest allows only letters, digits and
// underscores there, which rules out the file names.
INSTANTIATE_TEST_SUITE_P(Images, Win32Serving,
    ::testing::Values(ImageCase{"162-rus.rom", true, "Начата  загрузка прошивки 2.17.3 в плеер"},
        ImageCase{"fw.bin", false, "Начата  загрузка прошивки fw.bin в плеер"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.rom ? "Rom" : "Bin"; });

using Win32TestMode = WindowTest;

// Ticks "Тест" and sends one request, which the window must refuse.
void RefusedRequestInTestMode(HWND checkBox, int port, std::optional<quarnel::testing::PeerDatagram>& reply)
{
    SendMessageW(checkBox, BM_SETCHECK, BST_CHECKED, 0);
    std::atomic<bool> answered{false};
    std::jthread player([&] {
        TestPeer peer(port);
        peer.sendRrq("x");
        reply = peer.receive();
        answered = true;
    });
    // The request is handled through this thread's loop, so it has to pump while the player waits.
    // The join then orders the write to reply before the caller reads it.
    PumpUntil([&] { return answered.load(); }, 20000);
    player.join();
}

// A refusal starts no transfer: neither the hourglass nor the ticker.
TEST_F(Win32TestMode, ARequestIsRefusedAndLoggedWithTheTestLineAndNoHourglassShows)
{
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), Payload(2000, 6));
    Start();
    const int port = ServerPort();
    ASSERT_NE(port, 0);
    const size_t before = Log().size();
    std::optional<quarnel::testing::PeerDatagram> reply;
    RefusedRequestInTestMode(Window().CheckBox1, port, reply);

    ASSERT_TRUE(reply.has_value()) << "no answer to the request";
    ASSERT_GE(reply->bytes.size(), 4u);
    EXPECT_EQ(reply->bytes.substr(0, 4), std::string("\0\5\0\2", 4)) << "an access-violation ERROR";
    EXPECT_EQ(reply->fromPort, port);
    const auto log = Log();
    ASSERT_EQ(log.size(), before + 3);
    EXPECT_EQ(log[before], "РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: 10.20.30.40");
    EXPECT_EQ(log[before + 1], "Адрес плеера: 127.0.0.1");
    EXPECT_EQ(log[before + 2], "Плеер запросил файл: x");
    EXPECT_FALSE(ShowsHourglassOver(Window().Memo1));
    PumpFor(1500);
    EXPECT_EQ(Panel(3), "") << "the ticker runs for a refused request";
}

using Win32Ticker = WindowTest;

// A transfer under way, its player silent after the first block: the window's own timer
// runs the ticker meanwhile.
TEST_F(Win32Ticker, TheTickerAddsABarEachSecondAndStartsOverAfter32)
{
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), Payload(20000, 7));
    Start();
    TestPeer peer(ServerPort());
    std::optional<quarnel::testing::PeerDatagram> reply;
    {
        std::atomic<bool> answered{false};
        std::jthread player([&] {
            peer.sendRrq("x");
            reply = peer.receive();
            answered = true;
        });
        PumpUntil([&] { return answered.load(); }, 20000);
    }
    ASSERT_TRUE(reply.has_value());
    ASSERT_GE(reply->bytes.size(), 4u);
    ASSERT_EQ(reply->bytes.substr(0, 4), std::string("\0\3\0\1", 4)) << "the first DATA block";

    // The window's own timer: the first bar within about a second.
    ASSERT_TRUE(PumpUntil([&] { return !Panel(3).empty(); }, 5000)) << "the ticker's timer does not run";
    ASSERT_EQ(Panel(3), "|");
    // Further ticks sent straight to the window procedure, so that no real tick can come
    // in between.
    auto tick = [&] { SendMessageW(Window().Handle(), WM_TIMER, win32::TWin32MainWindow::TickerTimerId, 0); };
    for (int i = 0; i < 31; ++i)
        tick();
    EXPECT_EQ(Panel(3), std::string(32, '|'));
    tick();
    EXPECT_EQ(Panel(3), "");
    tick();
    EXPECT_EQ(Panel(3), "|");
}

using Win32Modal = WindowTest;

TEST_F(Win32Modal, APlayerIsServedWhileTheFirmwareDialogHoldsAModalLoop)
{
    const auto payload = Payload(30 * BlockSize + 5, 8);
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), payload);
    Start();
    const int port = ServerPort();
    ASSERT_NE(port, 0);
    bool completedWhileOpen = false;
    ::testing::AssertionResult fetched = ::testing::AssertionFailure() << "the dialog was not shown";
    WhileDialogOpen = [&] {
        PlayerThread player(port, payload);
        // The dialog's own loop: it dispatches the thread's messages until it is closed.
        PumpUntil([&] { return player.Finished() && LogHas(Completion); }, 60000);
        fetched = player.Result();
        completedWhileOpen = LogHas(Completion);
    };
    DialogAnswers = {std::nullopt};
    Click(Window().BitBtn1);
    EXPECT_TRUE(fetched);
    EXPECT_TRUE(completedWhileOpen);
}

// The real dialog blocks the test's thread inside Click, so a second thread has to find it, fetch
// the image while its loop runs and cancel it.
TEST_F(Win32Modal, APlayerIsServedWhileTheSystemsFileDialogIsOpen)
{
    const auto payload = Payload(30 * BlockSize + 9, 9);
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), payload);
    ViewSeams = win32::ProductionViewSeams();
    Start();
    const int port = ServerPort();
    ASSERT_NE(port, 0);
    HWND owner = Window().Handle();
    const auto panels = std::make_pair(Panel(1), Panel(2));

    HWND memo = Window().Memo1;
    bool dialogSeen = false;
    bool completedWhileOpen = false;
    ::testing::AssertionResult fetched = ::testing::AssertionFailure() << "no fetch";
    std::jthread operatorHand([&] {
        HWND dialog = nullptr;
        for (int tries = 0; tries < 1500 && dialog == nullptr; ++tries) {
            EnumThreadWindows(
                GetWindowThreadProcessId(owner, nullptr),
                [](HWND window, LPARAM found) CALLBACK -> BOOL {
                    wchar_t className[16] = {};
                    GetClassNameW(window, className, 16);
                    // #32770 is the system's window class for dialog boxes.
                    if (std::wstring(className) == L"#32770" && IsWindowVisible(window)) {
                        *reinterpret_cast<HWND*>(found) = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&dialog));
            if (dialog == nullptr)
                Sleep(20);
        }
        if (dialog == nullptr)
            return;
        dialogSeen = true;
        fetched = FetchAll(port, payload);
        // The completion comes through the dialog's loop too; the log is read from here,
        // which the same loop answers.
        const std::wstring completion = Utf8ToWide(Completion);
        for (int tries = 0; tries < 500 && !completedWhileOpen; ++tries) {
            completedWhileOpen = WindowText(memo).find(completion) != std::wstring::npos;
            if (!completedWhileOpen)
                Sleep(20);
        }
        // Posted, so this thread does not wait for the dialog to close; the cancel is what lets
        // Click below return.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    Click(Window().BitBtn1); // returns when the dialog has been cancelled
    // dialogSeen, fetched and completedWhileOpen are plain variables written by that thread, so
    // they are read only after the join.
    operatorHand.join();

    ASSERT_TRUE(dialogSeen) << "no file dialog within 30 s";
    EXPECT_TRUE(fetched);
    EXPECT_TRUE(completedWhileOpen);
    EXPECT_EQ(std::make_pair(Panel(1), Panel(2)), panels) << "a cancelled dialog changes nothing";
}

using Win32Closing = WindowTest;

// The player takes block 1 and never acknowledges it, so the server still has an unfinished
// transfer when the window and then its object go.
TEST_F(Win32Closing, ClosingWhileAPlayerStallsEndsTheWindowAndReleasesTheImage)
{
    const auto payload = Payload(20 * BlockSize, 10);
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), payload);
    Start();
    const int port = ServerPort();
    ASSERT_NE(port, 0);
    std::atomic<bool> release{false};
    std::atomic<bool> firstBlock{false};
    std::jthread player([&] {
        TestPeer peer(port);
        peer.sendRrq("x");
        firstBlock = static_cast<bool>(peer.expectData(1, Block(payload, 1)));
        // Silent from here on, its socket still open: a player that hung.
        for (int i = 0; i < 1500 && !release; ++i)
            Sleep(10);
    });
    ASSERT_TRUE(PumpUntil([&] { return firstBlock.load(); }, 20000));
    HWND window = Window().Handle();
    Click(Window().BitBtn4);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(WindowGoneCount, 1);

    const auto started = std::chrono::steady_clock::now();
    DestroyWindowObject();
    const auto took = std::chrono::steady_clock::now() - started;
    // Only now may the player leave: released earlier, it would close its socket and the
    // destruction would no longer face a silent peer.
    release = true;
    player.join();
    // The server waits a bounded while for its transfers; nothing hangs.
    EXPECT_LT(took, std::chrono::seconds(15));
    for (int i = 0; i < 300 && !CanOpenExclusively(dir_ / "162-rus.rom"); ++i)
        Sleep(10);
    EXPECT_TRUE(CanOpenExclusively(dir_ / "162-rus.rom")) << "the stalled transfer's image is released";
}

// "Выход" pressed with "Тест" ticked while a player keeps asking: the window and its box
// are gone, the form and its server go only when the window object does, and meanwhile
// the thread's loop still hands requests over. None of them may get firmware.
TEST_F(Win32Closing, APlayerAskingOnWhileExitIsPressedInTestModeGetsNoFirmware)
{
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), Payload(20 * BlockSize, 11));
    Start();
    const int port = ServerPort();
    ASSERT_NE(port, 0);
    SendMessageW(Window().CheckBox1, BM_SETCHECK, BST_CHECKED, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> refusals{0};
    std::atomic<int> dataBlocks{0};
    std::jthread player([&] {
        // Each request comes from a new peer. With at most 100 ms of waiting per reply, 300
        // requests keep the thread to roughly 30 s.
        for (int request = 0; request < 300 && !stop; ++request) {
            TestPeer peer(port);
            peer.sendRrq("x");
            const auto reply = peer.receive(100);
            // The second byte is the low half of the TFTP opcode: 3 is DATA, 5 is ERROR. A request
            // that times out counts as neither.
            if (reply && reply->bytes.size() >= 2 && reply->bytes[1] == 3)
                ++dataBlocks;
            else if (reply && reply->bytes.size() >= 2 && reply->bytes[1] == 5)
                ++refusals;
        }
    });
    // Exit is pressed only after a first refusal, which shows that requests arrive and test mode
    // is in force.
    ASSERT_TRUE(PumpUntil([&] { return refusals.load() > 0; }, 20000)) << "the player was never refused";
    HWND window = Window().Handle();
    Click(Window().BitBtn4);
    ASSERT_FALSE(IsWindow(window));
    EXPECT_TRUE(Window().TestModeChecked()) << "the box's last state outlives the box";
    PumpFor(1500);
    DestroyWindowObject();
    stop = true;
    player.join();
    EXPECT_EQ(dataBlocks.load(), 0) << "a player got firmware after the window had gone in test mode";
}

// Stands in for the elevated chain (the rights prompt, then netsh): it runs on a thread
// of its own, as the real one does, until the test lets it end.
struct TChainGate {
    // Manual-reset and initially unset: once signalled it stays so, and both the test and the
    // launcher's destructor may set it.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> running{false};
    ~TChainGate() { CloseHandle(release); }
};

// The gate is shared by the test, the launcher and the chain's thread, so its event stays open
// until the last of them is done.
class TSlowChainLauncher : public TProgramLauncher {
public:
    explicit TSlowChainLauncher(std::shared_ptr<TChainGate> gate)
        : gate_(std::move(gate))
    {
    }
    ~TSlowChainLauncher() override
    {
        // Must come before the join, which could otherwise wait out the thread's whole 30 s.
        SetEvent(gate_->release);
        if (chain_.joinable())
            chain_.join();
    }
    void LaunchInOrder(const std::vector<TProgramLaunch>&) override { }
    // Ignores the programs and returns at once; ended is called later, on the chain's thread. One
    // call per launcher: assigning to chain_ while it still holds a joinable thread would
    // terminate the program.
    void RunInOrderThen(const std::vector<TProgramLaunch>&, int, std::function<void(TChainEnd)> ended) override
    {
        gate_->running = true;
        chain_ = std::thread([gate = gate_, ended = std::move(ended)] {
            WaitForSingleObject(gate->release, 30000);
            gate->running = false;
            ended(TChainEnd::Ended);
        });
    }

private:
    std::shared_ptr<TChainGate> gate_;
    std::thread chain_;
};

using Win32AddressCommand = WindowTest;

TEST_F(Win32AddressCommand, TheWindowAnswersAndServesWhileTheElevatedChainRuns)
{
    const auto payload = Payload(20000, 77);
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), payload);
    auto gate = std::make_shared<TChainGate>();
    MakeLauncher = [gate] { return std::unique_ptr<TProgramLauncher>(std::make_unique<TSlowChainLauncher>(gate)); };
    // Ignores the bench picture and marks the address as not in place, whatever the machine looks
    // like. The slow launcher never starts the planned programs.
    MakeAddressPlan = [](const TBenchSnapshot&, void* owner) {
        TAddressChangePlan plan = NetshAddressChangePlan(owner, "Ethernet 2");
        plan.AddressInPlace = false;
        return plan;
    };
    Start();

    Click(Window().BitBtn2);
    ASSERT_TRUE(gate->running) << "the click returned only once the chain had ended";
    EXPECT_FALSE(IsWindowEnabled(Window().BitBtn2));

    // Another thread's message gets its answer, as the system's hung-window check asks.
    std::atomic<bool> probed{false};
    std::atomic<bool> answered{false};
    std::thread probe([&] {
        DWORD_PTR result = 0;
        // A return of 0 means the window's thread gave no answer within 5 s; it can answer while
        // PumpUntil below peeks for messages.
        answered = SendMessageTimeoutW(Window().Handle(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
        probed = true;
    });
    // EXPECT, not ASSERT: returning before probe.join() would destroy a joinable std::thread and
    // end the program.
    EXPECT_TRUE(PumpUntil([&] { return probed.load(); }, 10000));
    probe.join();
    EXPECT_TRUE(answered);

    PlayerThread player(ServerPort(), payload);
    ASSERT_TRUE(PumpUntil([&] { return player.Finished(); }, 30000));
    EXPECT_TRUE(player.Result());
    EXPECT_TRUE(gate->running) << "the player was served while the chain still ran";
    EXPECT_FALSE(LogHas("IP адрес изменен на: 192.168.1.16"));

    LocalIP = "192.168.1.16";
    TAdapterRecord port;
    port.Name = "Ethernet 2";
    port.PhysicalWired = true;
    port.Addresses = {"192.168.1.16"};
    Adapters = {port};
    SetEvent(gate->release);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(Window().BitBtn2) != FALSE; }, 20000));
    EXPECT_EQ(Log().back(), "IP адрес изменен на: 192.168.1.16");
}

} // namespace
} // namespace quarnel::test
