// Start-up as the operator sees it in the Win32 window: the log read back from the EDIT,
// the panels from the status bar, with and without the default image beside the program.
#include <thread>

#include "WindowFixture.h"
#include "platform/Udp.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {
namespace {

const std::vector<std::string> StartBanner = {
    "Загрузчик прошивок для плееров Velmora ver 0.33 alfa",
    "IP адрес этого компьютера: 10.20.30.40 [необходимо поменять]",
    "Для работы необходимо:",
    "1. Установить собственный адрес 192.168.1.16",
    "2. Выбрать файл прошивки rom",
    "3. При включении плеера нажимаем одновременно кнопки \"ОК\" и \"Setup\"",
    std::string(136, '-'),
};

std::vector<std::string> Head(const std::vector<std::string>& lines, size_t count)
{
    return std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
}

using Win32StartUp = WindowTest;

TEST_F(Win32StartUp, WithTheDefaultImageTheLogShowsItsHeaderAndThePanelsReadOn)
{
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), Payload(3000, 1));
    Start();

    const auto log = Log();
    ASSERT_EQ(Head(log, StartBanner.size()), StartBanner);
    ASSERT_EQ(log.size(), StartBanner.size() + 8) << "the image's lines below the separator";
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    const auto tail = std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(StartBanner.size()), log.end());
    EXPECT_EQ(tail[0], "Выбрана прошивка: " + PathOf("162-rus.rom"));
    EXPECT_EQ(tail[1], "Плеер: Велмора MX-410  версия прошивки: 2.17.3");
    EXPECT_EQ(tail[2].rfind("Дата сборки: ", 0), 0u) << tail[2];
    EXPECT_NE(tail[2].find("2026"), std::string::npos) << tail[2];
    EXPECT_TRUE(endsWith(tail[2], "  версия упаковщика: 1.0")) << tail[2];
    EXPECT_EQ(tail[3], "######### Описание прошивки ######################################");
    EXPECT_EQ(tail[4], "Русская прошивка");
    EXPECT_EQ(tail[5], "новое меню");
    EXPECT_EQ(tail[6], "Готов к загрузке на плеер . . .");
    EXPECT_EQ(tail[7], "Файл прошивки цел: плеер получит 3\u00A0000\u00A0байт");

    EXPECT_EQ(Panel(1), "\tON") << "the readiness panel is centred";
    EXPECT_EQ(Panel(2), PathOf("162-rus.rom"));
    EXPECT_EQ(Panel(3), "");
    EXPECT_NE(ServerPort(), 0);
    EXPECT_TRUE(Failures.empty());
}

TEST_F(Win32StartUp, WithoutTheDefaultImageTheLogEndsWithTheSeparatorAndThePanelsReadOff)
{
    // A folder of that name is no image either.
    std::filesystem::create_directory(dir_ / "162-rus.rom");
    Start();

    EXPECT_EQ(Log(), StartBanner);
    EXPECT_EQ(Panel(1), "\tOFF");
    EXPECT_EQ(Panel(2), "Файл прошивки 162-rus.rom не найден . . .");
    EXPECT_EQ(Panel(3), "");
    EXPECT_EQ(ServerPort(), 0);
    EXPECT_FALSE(Form().TrivialFTPServer1->Active());
}

// The message box that the system shows for a start-up failure, answered from another
// thread as the operator would answer it: its text read, with what its owner, the main
// window, showed at that moment, then OK pressed.
struct TMessageBoxAnswer {
    std::wstring text;
    bool ownerVisible = false;
    std::wstring ownerLog;
    bool seen = false;
};

HWND FindMessageBoxOf(DWORD threadId)
{
    HWND found = nullptr;
    EnumThreadWindows(
        threadId,
        [](HWND window, LPARAM result) CALLBACK -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (std::wstring(className) == L"#32770" && IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Port 69 held by another program: the window comes up first, shows the image, and its
// log says in the operator's words who holds the port and what to do; only then does the
// system's box with its English text appear over it.
TEST_F(Win32StartUp, APortHeldElsewhereIsExplainedInTheShownWindowBeforeTheSystemsMessageBox)
{
    WriteRom(dir_ / "162-rus.rom", GoodHeader(), Payload(3000, 2));
    TUDPServer holder;
    holder.DefaultPort = 0;
    holder.SetActive(true);
    Port = holder.Bindings.front()->Port;
    ViewSeams = win32::ProductionViewSeams();
    ShowAtStart = true;

    TMessageBoxAnswer answer;
    const DWORD windowThread = GetCurrentThreadId();
    std::jthread operatorHand([&] {
        for (int tries = 0; tries < 1500 && !answer.seen; ++tries) {
            if (HWND box = FindMessageBoxOf(windowThread)) {
                answer.text = WindowText(GetDlgItem(box, 0xFFFF)); // the box's text control
                HWND owner = GetWindow(box, GW_OWNER);
                answer.ownerVisible = owner != nullptr && IsWindowVisible(owner);
                if (owner != nullptr)
                    answer.ownerLog = WindowText(GetDlgItem(owner, win32::TWin32MainWindow::Memo1Id));
                answer.seen = true;
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(20);
        }
    });
    Start();
    PumpUntil([&] { return answer.seen; }, 30000);
    operatorHand.join();

    ASSERT_TRUE(answer.seen) << "no message box within 30 s";
    EXPECT_EQ(Utf8(answer.text), "Could not bind socket. Address and port are already in use.");
    EXPECT_TRUE(answer.ownerVisible) << "the box came before its window";
    const std::string portHeld = "Порт " + std::to_string(Port)
        + " занят другой программой: другим TFTP-сервером или второй копией загрузчика. Закройте её и снова выберите "
          "файл кнопкой «Файл rom» — тогда загрузчик начнёт работу.";
    const std::string logThen = Utf8(answer.ownerLog);
    EXPECT_NE(logThen.find("Выбрана прошивка: " + PathOf("162-rus.rom") + "\r\n"), std::string::npos) << logThen;
    EXPECT_NE(logThen.find("Готов к загрузке на плеер . . .\r\n" + portHeld + "\r\n"), std::string::npos) << logThen;
    EXPECT_EQ(Panel(1), "\tOFF");
    EXPECT_EQ(Panel(2), PathOf("162-rus.rom"));
    EXPECT_EQ(ServerPort(), 0);
}

} // namespace
} // namespace quarnel::test
