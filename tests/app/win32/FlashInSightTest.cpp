// The running transfer in sight on the Win32 window: the percentage in the title bar and
// on the taskbar button, as far as the system (or Wine) offers one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "WindowFixture.h"
#include "platform/WideText.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

const std::string kCaption = "Загрузчик прошивок формата rom и bin";

class Win32FlashInSight : public WindowTest {
protected:
    std::string Title() const
    {
        wchar_t text[256] = {};
        GetWindowTextW(const_cast<Win32FlashInSight*>(this)->Window().Handle(), text, 256);
        return WideToUtf8(text);
    }
    void Request(const TPeerInfo& player)
    {
        ASSERT_TRUE(
            std::holds_alternative<TReadGrant>(Form().TrivialFTPServer1ReadFile(*Form().TrivialFTPServer1, "fw.bin", player)));
    }
};

TEST_F(Win32FlashInSight, TheTitleAndTheTaskbarButtonFollowTheTransfer)
{
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), Payload(1000, 51));
    Start();
    Window().Show(SW_SHOWNORMAL);
    PumpFor(200);
    ASSERT_EQ(Title(), kCaption);
    const TPeerInfo player{"127.0.0.5", 40001};
    for (const bool success : {true, false}) {
        SCOPED_TRACE(success ? "success" : "failure");
        Request(player);
        Form().TrivialFTPServer1TransferProgress(*Form().TrivialFTPServer1, player, 1322164, 3148008);
        EXPECT_EQ(Title(), "42\u00A0% — " + kCaption);
        const auto& taskbar = Window().TaskbarButton();
        // What the shell offers decides what the button can show; the window goes on either way.
        std::printf("taskbar list: %s, last call 0x%08lX\n", taskbar.Available() ? "available" : "missing",
            static_cast<unsigned long>(taskbar.LastResult()));
        if (taskbar.Available()) {
            EXPECT_TRUE(SUCCEEDED(taskbar.LastResult())) << std::hex << taskbar.LastResult();
        }
        Form().TrivialFTPServer1TransferComplete(*Form().TrivialFTPServer1, success, player, false);
        EXPECT_EQ(Title(), kCaption);
        const std::string totals = Log().back();
        if (success) {
            EXPECT_EQ(totals.rfind("Плеер 127.0.0.5: передано 1\u00A0322\u00A0164\u00A0байт за ", 0), 0u) << totals;
        } else {
            EXPECT_EQ(totals, "Плеер 127.0.0.5: передано 1\u00A0322\u00A0164 из 3\u00A0148\u00A0008\u00A0байт (42\u00A0%)");
        }
    }
}

// The end of a flash behind other windows asks for the operator's attention through the
// window's own handle: the taskbar button flashes until the window is brought forward.
TEST_F(Win32FlashInSight, ATransfersEndAsksForAttentionWhileTheWindowIsNotInFront)
{
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), Payload(1000, 52));
    Start(); // never shown, so never in front
    ASSERT_NE(GetForegroundWindow(), Window().Handle());
    const TPeerInfo player{"127.0.0.5", 40001};
    for (const bool success : {true, false}) {
        Request(player);
        Form().TrivialFTPServer1TransferComplete(*Form().TrivialFTPServer1, success, player, false);
    }
    const std::vector<std::pair<HWND, TAttention>> expected = {
        {Window().Handle(), TAttention::TransferDone}, {Window().Handle(), TAttention::TransferFailed}};
    EXPECT_EQ(AttentionAsked, expected);

    // In front, the window asks for nothing: the operator is looking at it.
    Window().Show(SW_SHOWNORMAL);
    SetForegroundWindow(Window().Handle());
    PumpFor(200);
    if (GetForegroundWindow() != Window().Handle()) {
        std::printf("the window could not be brought to the front here; its half of the case is left out\n");
        return;
    }
    Request(player);
    Form().TrivialFTPServer1TransferComplete(*Form().TrivialFTPServer1, true, player, false);
    EXPECT_EQ(AttentionAsked, expected);
}

} // namespace
} // namespace quarnel::test
